// The demo suite's two Bluetooth MIDlets as the VM kit stand-in plays them,
// through the Bluetooth natives as the class library's Java code would call
// them; every answer comes as a Bluetooth event, waited for with the generic
// event natives.
//
// demo.BtServer makes its device discoverable, listens on an RFCOMM channel,
// registers a serial-port record naming it, accepts one client and echoes
// what it reads until the client closes; demo.BtClient finds devices by
// inquiry, the echo channel by service search, connects, sends a line and
// traces the answer. Both then destroy themselves.
#pragma once

// The service name the server registers and the line the client sends.
extern const char kDemoBtServiceName[];
extern const char kDemoBtLine[];
// Trace lines: the server is ready for its client; the client's answer is
// this prefix and the line that came back.
extern const char kDemoBtServingTrace[];
extern const char kDemoBtAnswerTrace[];

// Forgets the state of an earlier run, for demo.BtServer or demo.BtClient.
void DemoBtServer_Begin();
void DemoBtClient_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it waits or
// works; once it has finished (failures are traced) the MIDlet destroys
// itself, which ends the run.
int DemoBt_Step();
