// The built-in test agent: for runs of a compatibility test kit it fetches
// the next test's descriptor and JAR from the test server over the porting
// layer's HTTP, before the VM starts, checks what arrived and prepares the
// launch for it. It runs on the VM execution thread; its state lives in the
// VM data sections for the run.
#pragma once

#include "mx_vm_start.h"

#include <cstdint>

// The caller's test-agent record (the launch block's testAgent), 32-bit
// words; words 0 and 1 are not used.
struct mxTckRecord {
    int32_t reserved[2];
    uint8_t* jar;     // JAR buffer, or with `supplied` the test JAR
    int32_t jarSize;  // size of the supplied test JAR
    int32_t jarBufferSize;
    uint8_t* jad;       // JAD buffer, or with `supplied` the test JAD
    int32_t jadLength;  // length of the supplied test JAD
    int32_t jadBufferSize;
    char* jarUrl;  // JAR-URL buffer
    int32_t jarUrlSize;
    char* className;  // class-name buffer, or with `supplied` the class
    int32_t classNameSize;
    int32_t supplied;  // the caller supplies the test JAR, JAD and class
};
DEVICE_LAYOUT_ASSERT(sizeof(mxTckRecord) == 52);

// The agent's state for a run.
struct mxTckState {
    int32_t active;
    int32_t kind;
    char server[128];  // "host:port" for kinds below 4, a URL for kind 4
    mxTckRecord record;
    int32_t jadLength;  // received (body)
    int32_t jarLength;
    const void* testJar;  // what kvm_main registers as "/tck.jar"
    int32_t testJarLength;
    // Attribute names of the kit kind: JAR size, class, JAR URL, three more.
    const char* jarSizeKey;
    const char* classKey;
    const char* jarUrlKey;
    const char* otherKeys[3];
    const char* requestPath;
};

// Set-up from the launch: 1 prepared, 0 the class is not a test-agent class,
// -1 bad server address. optionCount/options lose the "-tck_host" pair.
int mxTck_init(mxTckState* state, const ZVT_MIDP_Application* app, int* optionCount, const char** options,
               int heapLeft, void* heap, const char* className);
void mxTck_setKeys(mxTckState* state);
// Fetches the next test's JAD and JAR: 200, or -1 (bad server or request),
// -2 (fetch failed; kind 4: no further test), -3 (no further test or another
// status), -4 (no JAR URL), -5 (JAR fetch failed or refused), -6 (no class).
int mxTck_downloadNext(mxTckState* state);
// GET of url into buffer (*length bytes of room): the HTTP status with the
// whole response (head and body) in buffer and its size in *length, or -1.
// A response that does not fit the buffer is refused, never cut.
int mxTck_httpGet(const char* url, uint8_t* buffer, int* length);

// What mxVmStartMIDP runs for a test-agent launch, filled by
// mxTck_prepareLaunch.
struct mxTckLaunch {
    ZVT_MIDP_Application lookupBlock;  // what the attribute lookup reads
    const char* midletClass;           // null: the main class takes no argument
    const char* mainClass;             // null: the usual MIDlet main class
};

// Prepares a test-agent launch: the set-up, then the supplied or downloaded
// test chosen as the run's JARs. heapNext/heapLeft are the start's heap
// cursor (a JAR read through a reader is placed there). 1 prepared; else
// the start's result: 0 no further test, MX_VM_START_FAILED (-1) not an
// agent class or a read failed, MX_VM_START_NO_TEST_AGENT (-9) set-up failed,
// MX_VM_START_HEAP_TOO_SMALL (-10) heap area too small.
int mxTck_prepareLaunch(const ZVT_MIDP_Application* app, mxLaunchArgs* args, int* optionCount, const char** options,
                        uint8_t** heapNext, uint32_t* heapLeft, mxTckLaunch* launch);

// kvm_main's part for a run with a test agent: registers "/tck.jar" from the
// state, appends "/tck.jar;" to the class path (classPathSize bytes) and,
// for the CLDC test kit, the "socket" scheme of its socket-over-HTTP
// protocol. 0, or -1 (logged).
int mxTck_prepareKit(const mxTckState* state, char* classPath, int classPathSize);
