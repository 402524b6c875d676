// Kams descriptors: the text of a JAD file or of a JAR's manifest turned into
// a list of attributes, attribute queries, the merge of a JAD with its
// manifest, and the rules a suite must satisfy before it is installed or run.
// Every call takes the allocation environment first; all memory comes from
// it. Failures come back as the negative KAMS_ERR_ codes, through the result
// or the optional err out-parameter (written only when it is not null).
#pragma once

#include "kams_jar.h"

#include <cstdint>

// The invalid environment handle.
#define KAMS_INVALID_ENV (reinterpret_cast<mxEnv*>(-1))

// Error codes beyond those of the JAR reader.
enum {
    KAMS_ERR_SYNTAX = -4,
    KAMS_ERR_NO_NAME = -6,
    KAMS_ERR_NO_VENDOR = -7,
    KAMS_ERR_NO_VERSION = -8,
    KAMS_ERR_NO_MIDLET_1 = -9,
    KAMS_ERR_NO_PROFILE = -10,
    KAMS_ERR_NO_CONFIGURATION = -11,
    KAMS_ERR_NO_JAR_URL = -12,
    KAMS_ERR_NO_JAR_SIZE = -13,
    KAMS_ERR_NAME_MISMATCH = -14,
    KAMS_ERR_VENDOR_MISMATCH = -15,
    KAMS_ERR_VERSION_MISMATCH = -16,
    KAMS_ERR_NO_ATTRIBUTE = -17,
    KAMS_ERR_TRUSTED_MISMATCH = -18,
    KAMS_ERR_BAD_KEY_ID = -19,
    KAMS_ERR_RANGE = -20,
    KAMS_ERR_NO_ELEMENT = -21,
    KAMS_ERR_NOTIFY_TOO_LONG = -22,
    KAMS_ERR_CONFIGURATION = -23,
    KAMS_ERR_PROFILE = -24,
};

// Ids of the well-known keys; other keys get KAMS_KEY_OTHER.
enum KamsKeyId : int32_t {
    KAMS_KEY_OTHER = -1,
    KAMS_KEY_JAR_URL = 0,
    KAMS_KEY_JAR_SIZE = 1,
    KAMS_KEY_NAME = 2,
    KAMS_KEY_VERSION = 3,
    KAMS_KEY_VENDOR = 4,
    KAMS_KEY_PROFILE = 5,
    KAMS_KEY_CONFIGURATION = 6,
    KAMS_KEY_DESCRIPTION = 7,
    KAMS_KEY_ICON = 8,
    KAMS_KEY_INFO_URL = 9,
    KAMS_KEY_DATA_SIZE = 10,
    KAMS_KEY_PERMISSIONS = 11,
    KAMS_KEY_PERMISSIONS_OPT = 12,
    KAMS_KEY_INSTALL_NOTIFY = 13,
    KAMS_KEY_DELETE_NOTIFY = 14,
    KAMS_KEY_DELETE_CONFIRM = 15,
    KAMS_KEY_JAR_RSA_SHA1 = 16,
    KAMS_KEY_LAST_KNOWN = 16,
    KAMS_KEY_MIDLET_N = 1000,       // "MIDlet-<n>", n >= 1
    KAMS_KEY_MIDLET_PUSH_N = 1001,  // "MIDlet-Push-<n>", n >= 1
};

// One attribute. Key and value point into the descriptor's text and carry no
// terminator.
struct mxDescriptorAttribute {
    uint32_t keyLength;
    const char* key;
    uint32_t valueLength;
    const char* value;
    int32_t keyId;
    mxDescriptorAttribute* next;
};

struct KamsDescriptor {
    uint32_t tag;  // KAMS_DESCRIPTOR_TAG
    char* text;    // the descriptor's own copy; null for a merged descriptor
    mxDescriptorAttribute* first;
};

constexpr uint32_t KAMS_DESCRIPTOR_TAG = 0x4353444bu;  // "KDSC"

enum class KamsDescriptorMode { Jad, Manifest };

// ---- Environment ---------------------------------------------------------------

// A private heap over workMemory (aligned up to 4 bytes first). The handle,
// or KAMS_INVALID_ENV with the environment's error in err.
mxEnv* KamsEnvInitialize(int workSize, void* workMemory, int* err);
int KamsEnvFinalize(mxEnv* env);

// ---- Descriptors ---------------------------------------------------------------

// Copies size bytes (from buffer, or read from offset 0 through reader) and
// parses them as a JAD.
KamsHandle KamsJadOpen(mxEnv* env, int size, const uint8_t* buffer, KamsJarReadFunc reader, int* err);
// Reads and parses the JAR's "META-INF/MANIFEST.MF".
KamsHandle KamsManifestOpen(mxEnv* env, KamsHandle jar, int* err);
// Parses text (copied into the environment) in the given mode.
KamsHandle KamsDescriptorParse(mxEnv* env, const char* text, int size, KamsDescriptorMode mode, int* err);
int KamsDescriptorClose(mxEnv* env, KamsHandle descriptor);

const char* KamsDescriptorGetValue(mxEnv* env, KamsHandle descriptor, int keyId, uint32_t* valueLength, int* err);
const char* KamsDescriptorGetValueByKey(mxEnv* env, KamsHandle descriptor, const char* key, int keyLength,
                                        uint32_t* valueLength, int* err);
// The attributes of second in their order, then those of first that second
// lacks; a key both have takes first's value. The result points into both
// sources, which must outlive it.
KamsHandle KamsDescriptorMerge(mxEnv* env, KamsHandle first, KamsHandle second, int* err);
int KamsDescriptorGetVersion(mxEnv* env, KamsHandle descriptor, uint32_t* major, uint32_t* minor, uint32_t* micro);
// "MIDlet-Icon" without one leading '/'.
const char* KamsDescriptorGetIconPath(mxEnv* env, KamsHandle descriptor, uint32_t* length, int* err);
// The first attribute of the list (for walks), or null.
const mxDescriptorAttribute* KamsDescriptorFirst(KamsHandle descriptor);

// ---- Checks --------------------------------------------------------------------

int KamsDescriptorCheck(mxEnv* env, KamsHandle descriptor, KamsDescriptorMode mode);
int KamsJadVerify(mxEnv* env, KamsHandle jad);
int KamsManifestVerify(mxEnv* env, KamsHandle manifest);
// jad may be KAMS_INVALID_HANDLE; trusted is 1 for the trusted rules.
int KamsSuiteVerify(mxEnv* env, KamsHandle jad, KamsHandle manifest, int trusted);

// ---- Text functions (pointer and length, no terminator needed) ----------------

int KamsStringToInt(const char* text, int length, int* err);
const char* KamsTrimBlanks(const char* text, int length, uint32_t* outLength, int* err);
const char* KamsGetListElement(const char* text, int length, int index, uint32_t* outLength, int* err);
int KamsGetListCount(const char* text, int length);
int KamsFindBytes(const char* text, int from, int length, const char* pattern, int patternLength);
int KamsParseVersion(const char* text, int length, uint32_t* major, uint32_t* minor, uint32_t* micro);

// The configuration the VM provides, besides "CLDC-1.0".
extern const char KAMS_VM_CONFIGURATION[];
