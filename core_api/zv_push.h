// The porting layer's half of push registration: SMS push connections of the
// running suite in the push registry (push_registry_store.h) and the wake-up
// alarms of MIDlets, stored in the registry and armed with the system's timed
// application start. Called by the VM's push-registry natives on the VM
// execution thread; the listing and the query hand their answers back
// through KmPushInfoAddMatch and KmPushInfoSetFields during the same call.
//
// Strings are {UTF-16 characters, length} pairs, not terminated; the caller
// keeps them. Connection URLs have the form "sms://:<port>" (scheme, "://",
// an optional host, ":" and the port in decimal, optional ";" parameters).
#pragma once

#include <windows.h>

#include <cstdint>

struct ZvPushString {
    const WCHAR* chars;
    int32_t length;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvPushString) == 8);

// Argument of ZvPushRegisterConnection; the record handed to
// KmPushInfoSetFields has the same layout.
struct ZvPushRegistrationRecord {
    ZvPushString connection;
    ZvPushString midletClass;
    ZvPushString filter;
    ZvPushString suite;
    ZvPushString vendor;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvPushRegistrationRecord) == 40);

// Argument of ZvPushRegisterAlarm: the time in milliseconds since 1970 UTC as
// two words, high word first.
struct ZvPushAlarmRecord {
    ZvPushString midletClass;
    int32_t timeHigh;
    uint32_t timeLow;
    ZvPushString suite;
    ZvPushString vendor;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvPushAlarmRecord) == 32);

// The listing request of ZvPushEnumerateConnections, and the entry record
// handed to KmPushInfoAddMatch (the registration's suite and vendor).
struct ZvPushSuiteRecord {
    ZvPushString suite;
    ZvPushString vendor;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvPushSuiteRecord) == 16);

enum : int {
    ZV_PUSH_OK = 0,
    ZV_PUSH_BAD_URL = -1,
    ZV_PUSH_BAD_FILTER = -2,
    ZV_PUSH_NOT_SMS = -3,
    ZV_PUSH_TAKEN = -4,
    ZV_PUSH_NOT_REGISTERED = -6,
    ZV_PUSH_REFUSED = -8,
    ZV_PUSH_FAILED = -100,
};

// 0 registered; -1 the URL cannot be parsed; -2 invalid sender filter
// (characters other than "+0123456789*?", a '+' after the first character,
// or an empty filter, which the store cannot keep); -3 not "sms"; -4 the port
// is registered already (the registration stays); -100 anything else, such
// as a name with a tab or a double quote, which the store refuses.
int ZvPushRegisterConnection(const ZvPushRegistrationRecord* record);
// 0 removed; -3 not "sms"; -6 not registered, registered by a suite other
// than the running one (the registration stays), or the URL cannot be
// parsed; -100 the store failed.
int ZvPushUnregisterConnection(const WCHAR* chars, int32_t length);
// Offers every "sms" registration as "sms://:<port>" to KmPushInfoAddMatch
// (with availableOnly 1, only ports for which the push daemon holds a
// message; a port the daemon cannot be asked about is left out). 0, or -8
// when the collector stopped the walk.
int ZvPushEnumerateConnections(const ZvPushSuiteRecord* request, int32_t availableOnly, int32_t* state);
// Hands the registration of the connection to KmPushInfoSetFields: 0; -6 not
// registered, not "sms" or a bad URL; -8 the store failed or the collector
// refused the record.
int ZvPushQueryConnectionInfo(const WCHAR* chars, int32_t length, int32_t* state);
// Stores the MIDlet's alarm (replacing its earlier one, whose time comes back
// through previous, high word first; 0 when there was none) and arms the
// system's start of the VM program for the earliest stored alarm. 0, or -100 when the alarm
// cannot be stored or scheduled, or a name holds "##" or starts or ends with
// '#' (which would make the stored name split wrongly).
int ZvPushRegisterAlarm(const ZvPushAlarmRecord* alarm, int32_t previous[2]);

// Arms the system's timed start of the VM program for the earliest stored
// alarm (one already due starts at once) or clears it when none is left.
// False when the start cannot be armed.
bool ZvPushArmEarliestAlarm();

// Implemented by the VM side (the collectors of the push natives).
int KmPushInfoAddMatch(int32_t* state, const WCHAR* chars, int32_t length, const ZvPushSuiteRecord* entry);
int KmPushInfoSetFields(int32_t* state, const ZvPushRegistrationRecord* entry);
