// Services of the VM threads and of the run control that the host calls.
// Until the VM threads are built, src/vm_services_standin.cpp gives them
// their least working form: events are queued in-process and can be taken
// back one by one (KmStandIn_TakeEvent), and the running suite's record is
// a zeroed record that the run control fills.
#pragma once

#include "ovms.h"

struct KmEvent {
    int type;  // 0 key, 1 pointer
    int kind;
    int a;     // key: key code; pointer: extra
    int b;     // key: character; pointer: x
    int c;     // pointer: y
};

// Queue one event for the VM execution thread; 1 when queued, 0 when not
// (kinds above 3 are refused).
int KmPostKeyEvent(int kind, int keyId, int character);
int KmPostPointerEvent(int kind, int extra, int x, int y);

// Stand-in only: the oldest queued event, removed; false when none is queued.
bool KmStandIn_TakeEvent(KmEvent* out);

// The record of the suite the VM window last started.
OVMS_SuiteInfo* GetRunningSuiteInfo();
