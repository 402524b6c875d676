// The tones of the demo suite's media MIDlet (demo.Media), played once it
// has recorded, as the VM kit stand-in plays them through the media natives
// as the class library's Java code would call them: a three-note tone
// sequence through a tone player to its end (the end of media comes as a
// media event, waited for with the generic event natives), then a single
// tone through the tone natives; then the MIDlet destroys itself. The notes
// reach the device's MIDI log, which the device tool lists (audio <root>
// midi); every step is written to the trace. (A suite holds ten MIDlets at
// most, and the demo suite has ten, so the tones are a part of demo.Media.)
#pragma once

// Trace lines: "demo.Media: played the tone sequence" and "demo.Media:
// played note 69 for 500 ms".
extern const char kDemoToneSequenceTrace[];
extern const char kDemoToneNoteTrace[];

// Forgets an earlier run's state.
void DemoTone_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it waits or works;
// once it has finished (failures are traced) the MIDlet destroys itself,
// which ends the run.
int DemoTone_Step();
