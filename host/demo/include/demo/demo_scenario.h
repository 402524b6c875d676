// The demo suite's MIDlets as the VM kit stand-in plays them. The stand-in
// executes no bytecode, so Moltra_VM gives it this scenario: one
// registration row per MIDlet class of the suite's table
// (demo_suite_table.h) names the C++ that plays it, the MIDlet's start and
// its thread's step.
#pragma once

// Installs the scenario for every run of this process.
void DemoScenario_Install();
