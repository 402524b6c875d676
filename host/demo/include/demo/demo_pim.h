// The demo suite's PIM MIDlet (class demo.Pim) as the VM kit stand-in plays
// it: through the PIM and FileConnection natives, as the class library's
// Java code would call them, it lists the contacts of the device's Pocket
// Outlook store, exports the first as a vCard into the trace, expands a
// weekly repeat rule of the first event into a window, exports that event as
// vCalendar text and imports it back, adds a to-do, searches the to-dos by
// category and by due date and writes a file below "\My Documents"; then it
// destroys itself.
#pragma once

// The file it writes, as a FileConnection path.
extern const char kDemoPimFile[];

// Runs the whole MIDlet in one step (nothing it calls waits); failures are
// traced. Ends the run.
int DemoPim_Step();
