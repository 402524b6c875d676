# Media glue and the tone-sequence parser. The glue's tests run over the
# porting layer's real controller records, and the players' tests
# (ksc/tests/mmapi_*) post through the glue's event queue, so both are here.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_tone_sequence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_media.cpp)

moltra_test(vm_media_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_tone_sequence_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_media_test.cpp
        ${MOLTRA_ROOT}/ksc/tests/mmapi_player_test.cpp
        ${MOLTRA_ROOT}/ksc/tests/beatnik_player_test.cpp
        ${MOLTRA_ROOT}/ksc/tests/tone_scheduler_test.cpp
        ${MOLTRA_ROOT}/ksc/tests/tone_player_test.cpp
    DEPS moltra::runtime_core moltra::test_support moltra::sim_audio)
# The sampled-audio players and the recorder over the filter graph: a program
# of their own, as together with the tests above they outgrow the address
# space of a 32-bit process under the address sanitizer.
moltra_test(vm_dshow_tests
    SOURCES
        ${MOLTRA_ROOT}/ksc/tests/dshow_player_test.cpp
        ${MOLTRA_ROOT}/ksc/tests/dshow_recorder_test.cpp
    DEPS moltra::runtime_core moltra::test_support moltra::sim_audio moltra::test_audio_files)
