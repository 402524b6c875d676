// The install core: the three install steps the manager's install thread
// runs through VM control command 9 - check a descriptor, check a JAR given
// without descriptor, install a suite into the storage. The caller fills the
// process-wide context first; each step reports progress and its result
// through the context's callbacks. An install either completes every write
// or leaves the storage (index, suite files, push registrations) as it was.
#pragma once

#include "ovms.h"

#include <cstddef>
#include <cstdint>

// Where a descriptor or a JAR comes from.
struct OVMS_OtaSource {
    int32_t kind;      // OvmsOtaSourceKind
    char name[64];     // file name relative to "gfs://java/"
    uint32_t address;  // the bytes in memory
    uint32_t size;
};
static_assert(offsetof(OVMS_OtaSource, name) == 4 && offsetof(OVMS_OtaSource, address) == 68 &&
              offsetof(OVMS_OtaSource, size) == 72);
static_assert(sizeof(OVMS_OtaSource) == 76);

enum OvmsOtaSourceKind : int32_t {
    OVMS_OTA_FILE = 0,         // "gfs://java/" + name, read through a reader callback
    OVMS_OTA_MEMORY_FILE = 1,  // JAR only: in memory and as the file, which moves into the storage
    OVMS_OTA_MEMORY = 2,       // the bytes in memory
    OVMS_OTA_NONE = 255,       // descriptor only: a JAR-only install
};

// Install statuses.
enum OvmsOtaStatus : int {
    OVMS_OTA_SUCCESS = 900,
    OVMS_OTA_NO_MEMORY = 901,
    OVMS_OTA_CANCELLED = 902,
    OVMS_OTA_JAR_SIZE_MISMATCH = 904,
    OVMS_OTA_ATTRIBUTE_MISMATCH = 905,
    OVMS_OTA_INVALID_DESCRIPTOR = 906,
    OVMS_OTA_INVALID_JAR = 907,
    OVMS_OTA_INCOMPATIBLE = 908,
    OVMS_OTA_AUTHENTICATION = 909,
    OVMS_OTA_AUTHORISATION = 910,
    OVMS_OTA_PUSH = 911,
    OVMS_OTA_OTHER = 256,
};

// Callbacks: (kind, step, data) -> non-zero to go on.
typedef int (*OvmsOtaCallback)(int kind, int step, intptr_t data);
typedef void (*OvmsOtaDeleteNotify)(const char* url, void* value);

// The attribute block the checks fill for the caller.
constexpr int OVMS_OTA_BLOCK_SIZE = 53264;
constexpr int OVMS_OTA_TEXT_FIELD = 4096;
enum OvmsOtaBlockOffset : int {
    OVMS_OTA_NAME = 0,
    OVMS_OTA_VERSION = 4096,
    OVMS_OTA_VENDOR = 8192,
    OVMS_OTA_JAR_URL = 12288,
    OVMS_OTA_JAR_SIZE = 16384,
    OVMS_OTA_MIDLET_1 = 20480,
    OVMS_OTA_CONFIGURATION = 24576,
    OVMS_OTA_PROFILE = 28672,
    OVMS_OTA_INSTALL_NOTIFY = 32768,
    OVMS_OTA_DESCRIPTION = 36864,
    OVMS_OTA_DATA_SIZE = 40960,
    OVMS_OTA_SIGNED = 45056,            // 32-bit
    OVMS_OTA_INSTALLED = 45060,         // 32-bit
    OVMS_OTA_SAME_TRUST = 45064,        // 32-bit
    OVMS_OTA_VERSION_RELATION = 45068,  // 32-bit signed
    OVMS_OTA_NEW_VERSION = 45072,
    OVMS_OTA_OLD_VERSION = 49168,
};
static_assert(OVMS_OTA_OLD_VERSION + OVMS_OTA_TEXT_FIELD == OVMS_OTA_BLOCK_SIZE);

struct OVMS_OtaContext {
    // Filled by the caller.
    OVMS_OtaSource descriptor;
    OVMS_OtaSource jar;
    const char* jadUrl;
    uint8_t* attributeBlock;  // OVMS_OTA_BLOCK_SIZE bytes
    OvmsOtaCallback check;
    OvmsOtaCallback install;
    OvmsOtaDeleteNotify deleteNotify;
    void* deleteNotifyValue;
    int category;
    int keepData;  // 1 keeps an updated suite's record stores and security settings
    int verify;    // above 0: the trusted rules of the descriptor-and-manifest check
    // Work values of the steps.
    int bufferSize;
    int heapSize;
    int jadFile;               // open file of the descriptor reader, -1 when none
    int jarFile;               // open file of the JAR reader, -1 when none
    OVMS_SuiteInfo installed;  // the installed suite of the same name and vendor (zeros when none)
    OVMS_JdxHeader installedHeader;
};

OVMS_OtaContext* ovms_ota_getContext();
// Clears the context (no sources, no callbacks, no open files).
void ovms_ota_resetContext();

int ovms_ota_checkJADInternal();
int ovms_ota_checkJARInternal();
void ovms_ota_installInternal();

// Install work of VM control commands 9 and 10, on the thread that received
// the command: payload byte 0 names the step (1 check descriptor, 2 install,
// 3 check JAR). 1 when a step ran, 0 for a null block or any other byte.
struct VmControlCommand;
int ovms_ota_dispatchCommand(const VmControlCommand* command);

// Internal operations, open for the VM program's test-run loader.
int ovms_ota_getSourceSize(const OVMS_OtaSource* source);
int ovms_ota_readJad(uint8_t* buffer, uint32_t offset, uint32_t size);
int ovms_ota_readJar(uint8_t* buffer, uint32_t offset, uint32_t size);
int ovms_ota_authenticate(const char* jad, int jadSize, const uint8_t* jar, int jarSize, int* domainId,
                          int* status);
int ovms_copyString(char* destination, int capacity, const char* source, int length);
// The status of a Kams check result, for the descriptor check or for the
// JAR and install checks.
enum class OvmsOtaCheckKind { Descriptor, Jar };
int ovms_ota_mapKamsResult(int kamsResult, OvmsOtaCheckKind kind);
// A JAR URL without "//" resolved against the JAD URL.
int ovms_ota_resolveJarUrl(const char* jadUrl, const char* value, int valueLength, char* out, int capacity);
