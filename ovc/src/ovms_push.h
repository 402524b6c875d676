// Static push connections of installed suites: the file
// "gfs://java/push_conn.dat" and the check of a descriptor's
// "MIDlet-Push-<n>" attributes at install.
//
// push_conn.dat (little-endian): 20 zero bytes, the record count n at 20,
// then 332-byte records from 24. The file is valid when its size is at least
// 24, size - 24 is a multiple of 332 and holds n records; bytes after the
// n-th record are left over from removed records. No two records share
// prefix and port.
#pragma once

#include "kams_descriptor.h"
#include "ovms.h"
// The porting layer's push registry: the registrations the push daemon acts on.
#include "push_registry_store.h"

#include <cstddef>
#include <cstdint>

struct OVMS_PushConnection {
    int32_t suiteId;
    int32_t midletIndex;  // entry of the suite's MIDlet table, from 0
    char prefix[64];      // scheme followed by "://:", e.g. "sms://:"
    int32_t port;
    char filter[256];  // allowed sender, as written in the attribute
};
static_assert(offsetof(OVMS_PushConnection, prefix) == 8 && offsetof(OVMS_PushConnection, port) == 72 &&
              offsetof(OVMS_PushConnection, filter) == 76);
static_assert(sizeof(OVMS_PushConnection) == 332);

extern const char OVMS_PUSH_URI[];

// Results of the push operations.
enum OvmsPushResult : int {
    OVMS_PUSH_OK = 0,
    OVMS_PUSH_ALREADY_REGISTERED = 1024,
    OVMS_PUSH_NOT_REGISTERED = 1025,
    OVMS_PUSH_NO_MEMORY = 1026,
    OVMS_PUSH_MALFORMED = 1027,
    OVMS_PUSH_REFUSED = 1028,
    OVMS_PUSH_FILE_INVALID = 1029,
    OVMS_PUSH_BAD_QUERY = 1030,
};

enum OvmsPushQuery : int {
    OVMS_PUSH_QUERY_ALL = 996,
    OVMS_PUSH_QUERY_MIDLET = 997,      // suite id = key and the MIDlet index
    OVMS_PUSH_QUERY_CONNECTION = 998,  // prefix and port = key
    OVMS_PUSH_QUERY_SUITE = 999,       // suite id = key
};

// Install statuses the push check reports.
enum : int {
    OVMS_PUSH_STATUS_OK = 900,
    OVMS_PUSH_STATUS_FAILED = 911,
};

int ovms_push_addConnection(int suiteId, int midletIndex, const char* prefix, int port, const char* filter);
int ovms_push_deleteConnection(const char* prefix, int port);
int ovms_push_deleteSuite(int suiteId);
// The number of matching records, copied to out when it is given (the
// caller has room for all of them), or 1029 / 1030.
int ovms_push_query(int query, int key, int midletIndex, const char* prefix, OVMS_PushConnection* out);

// Checks and registers the descriptor's push attributes for the suite: the
// number registered, or 1026 / 1027 / 1028 with *status 911 (900 on success).
int ovms_ota_checkPush(mxEnv* env, KamsHandle descriptor, int suiteId, int midletCount,
                       const OVMS_MidletInfo* midlets, const char* suiteName, int* status);

// Takes a registration out of the porting layer's push registry again (an
// install that registered it failed, or an update replaces it). SMS ports
// are the only ones registered there; true when none is left.
bool ovms_push_unregister(const char* prefix, int port);
