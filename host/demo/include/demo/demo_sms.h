// The demo suite's two messaging MIDlets as the VM kit stand-in plays them,
// through the messaging natives as the class library's Java code would call
// them; every result comes as a messaging event, waited for with the generic
// event natives, and is written to the trace.
//
// demo.SmsSend sends a binary SMS holding kDemoSmsText to port 5000 of
// kDemoSmsRecipient. demo.SmsPush, the MIDlet a device registers for SMS
// port 5000, opens "sms://:5000", waits for the arrival event, receives the
// message and writes its sender, time stamp and text to the trace.
#pragma once

// The second device's number and the port its push MIDlet listens on.
extern const char kDemoSmsRecipient[];
constexpr int kDemoSmsPort = 5000;
extern const char kDemoSmsText[];
// Trace lines: "demo.SmsSend: sent ..." and "demo.SmsPush: received from
// <sender URL> at <ms since 1970>: <text>".
extern const char kDemoSmsSentTrace[];
extern const char kDemoSmsReceivedTrace[];

// Forgets an earlier run's state, for demo.SmsSend or demo.SmsPush.
void DemoSmsSend_Begin();
void DemoSmsPush_Begin();
// One step of the MIDlet's thread: VMKIT_STEP_AGAIN while it waits or
// works; once it has finished (failures are traced) the MIDlet destroys
// itself, which ends the run.
int DemoSms_Step();
