// Natives of thread scheduling and of the Java event threads: the
// thread-switch lock and priority flag of com/moltra/micro/thread/
// PrioritySchedule, the initEventQueue natives through which the event
// threads create their native event queues, and the wait and take natives of
// com/moltra/micro/event/AbstractEventThread.
#pragma once

// Registers them with the kit.
void mxThreadNatives_registerNatives();

// Queue ids the event threads created in this run (0 until then); the
// posters of those events find their queue here.
int mxNativeThreadJoiner_queueId();
int mxPimEvent_queueId();
int mxFileConnectionEvent_queueId();
