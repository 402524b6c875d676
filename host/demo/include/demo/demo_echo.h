// The demo suite's network MIDlet (class demo.Echo) as the VM kit stand-in
// plays it: through the socket natives, as the class library's Java code
// would call them, it connects a socket to the host "echo" (the device
// tool's echo server), sends a line, reads the answer back and writes both
// to the trace; every result comes as a connection event, waited for with
// the generic event natives. Then, through the HTTP natives, it fetches the
// page kDemoFetchPage from the host "ota" (the device tool's HTTP server)
// over http on port 8080 and over https on port 8443, and writes the status,
// the body's size and first line and, for https, the server certificate's
// subject and issuer and the cipher suite to the trace. A step that fails is
// traced and the MIDlet goes on with the next.
#pragma once

// The port the echo server answers on.
constexpr int kDemoEchoPort = 7007;
// The line the MIDlet sends.
extern const char kDemoEchoLine[];
// The trace line of the answer is this prefix and the line that came back.
extern const char kDemoEchoAnswerTrace[];
// The file the MIDlet fetches from the served folder.
extern const char kDemoFetchPage[];

// Forgets the state of an earlier run (the VM data are reset anyway).
void DemoEcho_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it waits or
// works; once it has finished (failures are traced) the MIDlet destroys
// itself, which ends the run.
int DemoEcho_Step();
