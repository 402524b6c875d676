# The media players (src/win32/MMAPI/): the media type table and controller
# records, the player registry and the shared player operations, the MIDI
# players over the audio engine, the MIDI output port, its scheduler and
# single tones, the tone-sequence player, and the sampled-audio players over
# the platform's filter graph with the recorder of the microphone. Their tests
# post media events through the VM's event queues, so they run in the VM's
# media test program (vm/media.cmake).
target_sources(moltra_ksc PRIVATE
    src/win32/MMAPI/mmapi_player.cpp
    src/win32/MMAPI/zv_media_types.cpp
    src/win32/MMAPI/beatnik_player.cpp
    src/win32/MMAPI/midi_comm.cpp
    src/win32/MMAPI/tone_scheduler.cpp
    src/win32/MMAPI/tone_player.cpp
    src/win32/MMAPI/dshow_player.cpp
    src/win32/MMAPI/dshow_recorder.cpp)
