// The steps of a MIDlet start in the trace log, at the information level:
// each line names the step and gives the milliseconds since the step before
// and since the start began (WinMain for the program's first start, the
// start request for a later one), so a slow start shows where its time goes.
// Safe to call from any thread.
#pragma once

// The start begins now: at WinMain, and at a start request of a program
// that has run a MIDlet before.
void StartTrace_Begin();
// One step of the start is done.
void StartTrace_Step(const char* step);
