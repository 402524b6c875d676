// The demo suite's media MIDlet (class demo.Media) as the VM kit stand-in
// plays it, through the media natives as the class library's Java code would
// call them: it plays the suite's short WAVE to its end (the end of media
// comes as a media event, waited for with the generic event natives), then
// records two seconds of the device's microphone as AMR through the capture
// type's recorder and reads the recording back, then plays its tones
// (demo_tone.h); every step is written to the trace, and the MIDlet destroys
// itself.
#pragma once

// Trace lines: "demo.Media: played demo/chime.wav" and "demo.Media:
// recorded <n> bytes of audio/amr".
extern const char kDemoMediaPlayedTrace[];
extern const char kDemoMediaRecordedTrace[];

// Forgets an earlier run's state.
void DemoMedia_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it waits or works;
// once it has finished (failures are traced) the MIDlet destroys itself,
// which ends the run.
int DemoMedia_Step();
