/*
 * Checks a suite's descriptor or JAR and installs the suite into the storage, working from one
 * shared context that holds the sources, the callbacks and the results. A command payload picks
 * the step. Both checks open their source through Kams, fill the attribute block, compare it with
 * the installed suite and report through the check callback; the install runs its stages in an
 * Install object and reports through the install callback. Each step holds the storage lock
 * throughout. File sources are read through handles in the context, which have to stay open until
 * the Kams handles that read through them are closed.
 */
#include "ovms_ota.h"

#include "kams_descriptor.h"
#include "mx_env.h"
#include "ovc_lock.h"
#include "ovfs.h"
#include "ovmm.h"
#include "ovms_commit_journal.h"
#include "ovms_file.h"
#include "ovms_internal.h"
#include "ovms_pcs.h"
#include "ovms_push.h"
#include "protection_domain.h"
#include "vm_control_command.h"

#include <kjava_fs.h>

#include "utils/reg_util.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

const char kStorageFolder[] = "gfs://java/";
const char kManifestName[] = "META-INF/MANIFEST.MF";
const char kJadEntryName[] = "__JAD__";
constexpr int kMinInstallHeap = 16384;
constexpr int kMinCheckHeap = 1024;
constexpr int kMaxJarOnlySize = 2097152;
constexpr int kDeleteNotifyAttribute = 39;
// The same limit as the security settings image has: ovms_mss_setDomain refuses a count above 64.
constexpr int kMaxPermissionFlags = 64;
// Deflate turns at most 1032 bytes out of one: an entry that claims more
// than that many times the whole archive cannot be in it.
constexpr uint64_t kMaxInflateRatio = 1032;

// A zeroed context would hold file handle 0, which CloseReaderFiles takes for an open file, so
// both handles start at -1.
OVMS_OtaContext g_context = [] {
    OVMS_OtaContext c{};
    c.jadFile = -1;
    c.jarFile = -1;
    return c;
}();

std::string SourceUri(const OVMS_OtaSource& source)
{
    // The name field may be filled to its last byte without a terminator; the extra zeroed byte
    // here ends the string.
    char name[sizeof source.name + 1] = {};
    std::memcpy(name, source.name, sizeof source.name);
    return std::string(kStorageFolder) + name;
}

const uint8_t* SourceBytes(const OVMS_OtaSource& source)
{
    // The source carries the address of its bytes as a number. The bytes stay the caller's:
    // nothing here frees them, and they must outlive the step.
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(source.address));
}

bool FileExists(const std::string& uri)
{
    return ovms_file_exists(uri.c_str());
}

void CloseReaderFiles()
{
    if (g_context.jadFile >= 0)
        ovfs_close(g_context.jadFile);
    if (g_context.jarFile >= 0)
        ovfs_close(g_context.jarFile);
    // Back to -1, so that a second call finds nothing to close.
    g_context.jadFile = -1;
    g_context.jarFile = -1;
}

int OpenForReading(const std::string& uri)
{
    const OVFS_Mode mode = {OVFS_ACCESS_READ, OVFS_OPEN_EXISTING};
    return ovfs_open(uri.c_str(), &mode);
}

int ReadThrough(int file, uint8_t* buffer, uint32_t offset, uint32_t size)
{
    // Each read seeks first, so Kams and the copying loops may ask for offsets in any order. The
    // result can be shorter than asked, and callers that need the whole piece compare it with the
    // size.
    if (file < 0 || ovfs_seek(file, static_cast<long>(offset), 0) != 0)
        return -1;
    return ovfs_read(file, buffer, static_cast<int>(size));
}

// 2 KiB of buffer per started KiB of descriptor. A descriptor file counts
// with its real size, so that it always fits the buffer it is read into.
int BufferSize(const OVMS_OtaSource& descriptor)
{
    int64_t size = descriptor.size;
    // A file that cannot be sized gives -1 here, and the larger of the two is then the size the
    // source declares.
    if (descriptor.kind == OVMS_OTA_FILE)
        size = std::max<int64_t>(size, ovms_ota_getSourceSize(&descriptor));
    // 1500 bytes count as 2 started KiB and give 4096; 0 bytes give 0. The cap keeps the doubled
    // size that the descriptor check asks for within an int.
    int64_t buffer = 2048 * ((size + 1023) / 1024);
    return buffer > 0x3fffffff ? 0x3fffffff : static_cast<int>(buffer);
}

// A memory source hands Kams its bytes and no reader; a file source hands over a reader that goes
// through the context's jadFile. That file must therefore stay open for as long as the returned
// handle is used. Other kinds are refused.
KamsHandle OpenJad(mxEnv* env, const OVMS_OtaSource& source, int size)
{
    switch (source.kind) {
    case OVMS_OTA_MEMORY: return KamsJadOpen(env, size, SourceBytes(source), nullptr, nullptr);
    case OVMS_OTA_FILE:
        g_context.jadFile = OpenForReading(SourceUri(source));
        if (g_context.jadFile < 0)
            return KAMS_INVALID_HANDLE;
        return KamsJadOpen(env, size, nullptr, ovms_ota_readJad, nullptr);
    default: return KAMS_INVALID_HANDLE;
    }
}

KamsHandle OpenJar(mxEnv* env, const OVMS_OtaSource& source, int size)
{
    switch (source.kind) {
    // This kind has its bytes in memory and a file of the same JAR in the storage folder. The
    // bytes are what Kams reads, but the file must exist too, because the install later renames it
    // instead of writing the bytes out.
    case OVMS_OTA_MEMORY_FILE:
        if (!FileExists(SourceUri(source)))
            return KAMS_INVALID_HANDLE;
        [[fallthrough]];
    case OVMS_OTA_MEMORY: return KamsJarOpen(env, size, SourceBytes(source), nullptr, nullptr);
    case OVMS_OTA_FILE:
        g_context.jarFile = OpenForReading(SourceUri(source));
        if (g_context.jarFile < 0)
            return KAMS_INVALID_HANDLE;
        return KamsJarOpen(env, size, nullptr, ovms_ota_readJar, nullptr);
    default: return KAMS_INVALID_HANDLE;
    }
}

// The whole of a file source, read through its open reader file, in a new
// ovmm block.
uint8_t* ReadWholeFile(int file, int size)
{
    // At least one byte is asked for, so a null result means that memory ran out and not that the
    // file is empty. The caller frees the block with ovmm_free.
    auto* bytes = static_cast<uint8_t*>(ovmm_malloc(static_cast<DWORD>(size > 0 ? size : 1)));
    if (!bytes)
        return nullptr;
    bool ok = true;
    // Short reads are carried on from where they stopped. A read of 0 or less before the end fails
    // the whole, so the loop cannot spin on a file that is shorter than its size said.
    for (int at = 0; ok && at < size;) {
        int got = ReadThrough(file, bytes + at, static_cast<uint32_t>(at), static_cast<uint32_t>(size - at));
        ok = got > 0;
        at += got > 0 ? got : 0;
    }
    if (!ok) {
        ovmm_free(bytes);
        return nullptr;
    }
    return bytes;
}

// A missing attribute and an empty one both come back as an empty string; only the present flag
// tells them apart. The text is copied by its length, without relying on a terminator.
std::string Value(mxEnv* env, KamsHandle descriptor, int keyId, bool* present = nullptr)
{
    uint32_t length = 0;
    const char* value = KamsDescriptorGetValue(env, descriptor, keyId, &length, nullptr);
    if (present)
        *present = value != nullptr;
    return value ? std::string(value, length) : std::string();
}

std::string ValueByKey(mxEnv* env, KamsHandle descriptor, const std::string& key, bool* present)
{
    uint32_t length = 0;
    const char* value = KamsDescriptorGetValueByKey(env, descriptor, key.data(), static_cast<int>(key.size()),
                                                    &length, nullptr);
    *present = value != nullptr;
    return value ? std::string(value, length) : std::string();
}

std::string ListElement(const std::string& list, int index)
{
    uint32_t length = 0;
    const char* element = KamsGetListElement(list.data(), static_cast<int>(list.size()), index, &length, nullptr);
    return element ? std::string(element, length) : std::string();
}

// A UTF-8 text into a fixed field: when it is cut, the cut falls between
// characters, never inside one.
void CopyText(char* destination, int capacity, const std::string& text)
{
    size_t length = text.size();
    if (capacity > 0 && length > static_cast<size_t>(capacity - 1)) {
        length = static_cast<size_t>(capacity - 1);
        // With capacity 8 and a two-byte character at bytes 6 and 7, the length starts at 7; byte
        // 7 is a continuation byte, so the cut moves back to 6 and the character is dropped whole.
        while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xc0) == 0x80)
            --length;
    }
    ovms_copyString(destination, capacity, text.data(), static_cast<int>(length));
}

void PutText(uint8_t* block, int offset, const std::string& text)
{
    ovms_copyString(reinterpret_cast<char*>(block + offset), OVMS_OTA_TEXT_FIELD, text.data(),
                    static_cast<int>(text.size()));
}

// Clears the attribute block and fills in the suite's name, version and
// vendor from a descriptor or manifest; false when one of them is missing.
bool PutIdentity(mxEnv* env, KamsHandle descriptor, uint8_t* block)
{
    // This wipes the whole block, so it has to run before any other field is written. Fields for
    // attributes that turn out to be missing keep the zeroes from here.
    std::memset(block, 0, OVMS_OTA_BLOCK_SIZE);
    const struct {
        int key;
        int offset;
    } required[] = {
        {KAMS_KEY_NAME, OVMS_OTA_NAME}, {KAMS_KEY_VERSION, OVMS_OTA_VERSION}, {KAMS_KEY_VENDOR, OVMS_OTA_VENDOR}};
    for (const auto& r : required) {
        bool present = false;
        std::string value = Value(env, descriptor, r.key, &present);
        if (!present)
            return false;
        PutText(block, r.offset, value);
    }
    return true;
}

void PutWord(uint8_t* block, int offset, int32_t value)
{
    // Copied bytewise, since an offset into the byte block need not be aligned for an int.
    std::memcpy(block + offset, &value, 4);
}

int32_t GetWord(const uint8_t* block, int offset)
{
    int32_t value;
    std::memcpy(&value, block + offset, 4);
    return value;
}

// -1 when the new version is higher than the installed one, 1 when lower,
// 0 when equal.
int VersionRelation(uint32_t major, uint32_t minor, uint32_t micro, const OVMS_JdxHeader& installed)
{
    const uint32_t fresh[3] = {major, minor, micro};
    const uint32_t old[3] = {installed.versionMajor, installed.versionMinor, installed.versionMicro};
    // The parts are compared as numbers, the first difference deciding: 1.10.0 against an
    // installed 1.9.5 is equal in the major part, then 10 > 9 gives -1.
    for (int i = 0; i < 3; ++i) {
        if (fresh[i] != old[i])
            return fresh[i] > old[i] ? -1 : 1;
    }
    return 0;
}

// Looks up the installed suite of the block's name and vendor and fills
// the context and the comparison fields of the block. False when the
// storage could not be read.
bool CompareWithInstalled(mxEnv* env, KamsHandle descriptor, uint8_t* block)
{
    // Cleared first, so that a suite that is not installed leaves an empty record in the context.
    // Install::Prepare starts its own record from this one.
    g_context.installed = OVMS_SuiteInfo{};
    g_context.installedHeader = OVMS_JdxHeader{};
    // The search uses the name and vendor as they stand in the block, so PutIdentity must have
    // filled them.
    int id = ovms_idx_findSuite(reinterpret_cast<const char*>(block + OVMS_OTA_NAME),
                                reinterpret_cast<const char*>(block + OVMS_OTA_VENDOR));
    if (id < 0) {
        PutWord(block, OVMS_OTA_INSTALLED, 0);
        // A negative id is a good answer only when the suite was not found; with any other error
        // the caller has to stop, because it cannot tell whether the suite is installed.
        return ovms_lastError == OVMS_ERR_NOT_FOUND;
    }
    if (ovms_idx_getSuiteInfo(id, &g_context.installed) != 0)
        return false;
    bool ok = ovms_jdx_init(id) == 0 && ovms_jdx_readHeader(&g_context.installedHeader) == 0;
    // The table is closed unsaved before the result is looked at, so the failing path does not
    // leave it open either.
    ovms_jdx_fini(0);
    if (!ok)
        return false;
    PutWord(block, OVMS_OTA_INSTALLED, 1);
    PutText(block, OVMS_OTA_NEW_VERSION, Value(env, descriptor, KAMS_KEY_VERSION));
    PutText(block, OVMS_OTA_OLD_VERSION,
            std::string(g_context.installed.version,
                        strnlen(g_context.installed.version, sizeof g_context.installed.version)));
    uint32_t major = 0, minor = 0, micro = 0;
    KamsDescriptorGetVersion(env, descriptor, &major, &minor, &micro);
    PutWord(block, OVMS_OTA_VERSION_RELATION, VersionRelation(major, minor, micro, g_context.installedHeader));
    return true;
}

// The Kams environment of a step on a heap of ovmm.
struct Environment {
    void* heap = nullptr;
    mxEnv* env = KAMS_INVALID_ENV;

    // A size of 0 or less, or memory that cannot be had, leaves env invalid and returns false. The
    // destructor looks at heap and env separately and so copes with a start that got only halfway.
    bool Start(int size)
    {
        heap = size > 0 ? ovmm_malloc(static_cast<DWORD>(size)) : nullptr;
        if (heap)
            env = KamsEnvInitialize(size, heap, nullptr);
        return env != KAMS_INVALID_ENV;
    }
    ~Environment()
    {
        // The environment lives inside the heap block, so it is finalised before the block is
        // freed.
        if (env != KAMS_INVALID_ENV)
            KamsEnvFinalize(env);
        if (heap)
            ovmm_free(heap);
    }
};

// Closes a Kams handle when it goes out of use.
struct Closer {
    // A reference to the pointer, not a copy: a Closer is set up before Environment::Start fills
    // env in, and must see the later value. It has to be declared after its Environment, so that
    // it is destroyed while the environment still stands.
    mxEnv* const& env;
    KamsHandle handle = KAMS_INVALID_HANDLE;
    bool jar = false;
    ~Closer()
    {
        if (handle == KAMS_INVALID_HANDLE)
            return;
        if (jar)
            KamsJarClose(env, handle);
        else
            KamsDescriptorClose(env, handle);
    }
};

// Without a callback the answer is 1, go on. A 0 from the callback ahead of a stage ends the check
// as cancelled.
int CallCheck(int kind, int step, intptr_t data)
{
    return g_context.check ? g_context.check(kind, step, data) : 1;
}

int CallInstall(int kind, int step, intptr_t data)
{
    // The third argument is -1 except in the final report of a successful install, which passes
    // the suite id.
    return g_context.install ? g_context.install(kind, step, data) : 1;
}

}  // namespace

// ---- Context and small operations -------------------------------------------------------

OVMS_OtaContext* ovms_ota_getContext()
{
    // This is the shared context itself, not a copy: what a caller writes here is what the next
    // step reads, and the steps write sizes and the installed suite back into it.
    return &g_context;
}

void ovms_ota_resetContext()
{
    OvcLockGuard lock;
    // The files are closed before the context is overwritten, or their handles would be lost.
    CloseReaderFiles();
    g_context = OVMS_OtaContext{};
    g_context.jadFile = -1;
    g_context.jarFile = -1;
}

int ovms_ota_getSourceSize(const OVMS_OtaSource* source)
{
    if (!source)
        return -1;
    switch (source->kind) {
    case OVMS_OTA_MEMORY_FILE:
    // Sizes are ints from here on, so one above 0x7fffffff is answered with -1, like a source that
    // cannot be sized.
    case OVMS_OTA_MEMORY: return source->size > 0x7fffffffu ? -1 : static_cast<int>(source->size);
    case OVMS_OTA_FILE: {
        OVFS_Stat st;
        if (ovfs_stat2(SourceUri(*source).c_str(), &st) != 0 || st.size > 0x7fffffffu)
            return -1;
        return static_cast<int>(st.size);
    }
    default: return -1;
    }
}

int ovms_ota_readJad(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    return ReadThrough(g_context.jadFile, buffer, offset, size);
}

int ovms_ota_readJar(uint8_t* buffer, uint32_t offset, uint32_t size)
{
    return ReadThrough(g_context.jarFile, buffer, offset, size);
}

// Exactly one output is written: domainId when the suite is verified or unsigned, status when it
// is not accepted. Callers give both a starting value.
int ovms_ota_authenticate(const char* jad, int jadSize, const uint8_t* jar, int jarSize, int* domainId, int* status)
{
    int domain = 0;
    int result = AuthenticateMidletSuite(jad, static_cast<DWORD>(jadSize), jar, static_cast<DWORD>(jarSize),
                                         &domain);
    if (result == KAMS_AUTH_VERIFIED || result == KAMS_AUTH_UNSIGNED) {
        *domainId = domain;
        return 0;
    }
    *status = result == KAMS_AUTH_REFUSED ? OVMS_OTA_AUTHENTICATION : OVMS_OTA_OTHER;
    return -1;
}

int ovms_copyString(char* destination, int capacity, const char* source, int length)
{
    if (!destination || capacity < 1)
        return 0;
    // The whole field is cleared and at most capacity - 1 bytes are copied, so the result is
    // terminated and no old text is left behind it. With capacity 4 and 5 bytes of source, 3 are
    // copied. A null source or a length of 0 or less leaves the field empty.
    std::memset(destination, 0, static_cast<size_t>(capacity));
    int count = source && length > 0 ? std::min(length, capacity - 1) : 0;
    if (count > 0)
        std::memcpy(destination, source, static_cast<size_t>(count));
    return count;
}

// A missing or malformed attribute is blamed on the descriptor or on the JAR, depending on which
// one was being checked. Incompatible versions and mismatches map to the same status for both, and
// any result not listed becomes OVMS_OTA_OTHER.
int ovms_ota_mapKamsResult(int result, OvmsOtaCheckKind kind)
{
    switch (result) {
    case 0: return OVMS_OTA_SUCCESS;
    case KAMS_ERR_PROFILE:
    case KAMS_ERR_CONFIGURATION: return OVMS_OTA_INCOMPATIBLE;
    case KAMS_ERR_NOTIFY_TOO_LONG:
    case KAMS_ERR_NO_JAR_SIZE:
    case KAMS_ERR_NO_JAR_URL:
    case KAMS_ERR_NO_CONFIGURATION:
    case KAMS_ERR_NO_PROFILE:
    case KAMS_ERR_NO_MIDLET_1:
    case KAMS_ERR_NO_VERSION:
    case KAMS_ERR_NO_VENDOR:
    case KAMS_ERR_NO_NAME:
    case KAMS_ERR_SYNTAX:
        return kind == OvmsOtaCheckKind::Descriptor ? OVMS_OTA_INVALID_DESCRIPTOR : OVMS_OTA_INVALID_JAR;
    case KAMS_ERR_TRUSTED_MISMATCH:
    case KAMS_ERR_VERSION_MISMATCH:
    case KAMS_ERR_VENDOR_MISMATCH:
    case KAMS_ERR_NAME_MISMATCH: return OVMS_OTA_ATTRIBUTE_MISMATCH;
    default: return OVMS_OTA_OTHER;
    }
}

int ovms_ota_resolveJarUrl(const char* jadUrl, const char* value, int valueLength, char* out, int capacity)
{
    std::string url(value, static_cast<size_t>(valueLength));
    // A value containing "//" is taken as complete. Any other is put behind the folder of the
    // descriptor's URL: with "x/a/b.jad", both "c.jar" and "/c.jar" give "x/a/c.jar". Without a
    // descriptor URL the value stays as it is.
    if (url.find("//") == std::string::npos && jadUrl) {
        std::string base(jadUrl);
        size_t slash = base.rfind('/');
        base = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
        if (!url.empty() && url[0] == '/' && !base.empty())
            base.pop_back();  // the value's slash takes the place of the last one
        url = base + url;
    }
    return ovms_copyString(out, capacity, url.data(), static_cast<int>(url.size()));
}

// ---- Descriptor check --------------------------------------------------------------------

int ovms_ota_checkJADInternal()
{
    OvcLockGuard lock;
    uint8_t* block = g_context.attributeBlock;
    int status = OVMS_OTA_SUCCESS;
    int size = ovms_ota_getSourceSize(&g_context.descriptor);
    g_context.bufferSize = BufferSize(g_context.descriptor);
    {
        // Leaving the inner scope closes the descriptor, then finalises the environment, and only
        // then are the reader files closed below. The declaration order matters, because the
        // descriptor handle may read through the context's file to the end.
        Environment environment;
        Closer jad{environment.env};
        // Each stage returns the status it ends with.
        auto run = [&]() -> int {
            if (!CallCheck(6, 0, 0))
                return OVMS_OTA_CANCELLED;
            // An empty descriptor still gets a heap, so that it is refused
            // as the invalid descriptor it is.
            if (!block || !environment.Start(std::max(2 * g_context.bufferSize, kMinCheckHeap)))
                return OVMS_OTA_OTHER;
            mxEnv* env = environment.env;
            if (!CallCheck(6, 1, 0))
                return OVMS_OTA_CANCELLED;
            // An empty source, or one whose size is unknown, is not opened at all and ends as an
            // invalid descriptor.
            jad.handle = size > 0 ? OpenJad(env, g_context.descriptor, size) : KAMS_INVALID_HANDLE;
            if (jad.handle == KAMS_INVALID_HANDLE)
                return OVMS_OTA_INVALID_DESCRIPTOR;
            if (!CallCheck(6, 2, 0))
                return OVMS_OTA_CANCELLED;
            // The descriptor is verified before its attributes are taken over, so a missing or
            // malformed one gets its own status here instead of the general failure that the
            // lookups below return.
            int verified = KamsJadVerify(env, jad.handle);
            if (verified != 0)
                return ovms_ota_mapKamsResult(verified, OvmsOtaCheckKind::Descriptor);
            if (!CallCheck(6, 3, 0))
                return OVMS_OTA_CANCELLED;

            if (!PutIdentity(env, jad.handle, block))
                return OVMS_OTA_OTHER;
            bool present = false;
            std::string url = Value(env, jad.handle, KAMS_KEY_JAR_URL, &present);
            if (!present)
                return OVMS_OTA_OTHER;
            ovms_ota_resolveJarUrl(g_context.jadUrl, url.data(), static_cast<int>(url.size()),
                                   reinterpret_cast<char*>(block + OVMS_OTA_JAR_URL), OVMS_OTA_TEXT_FIELD);
            for (auto [key, offset] : {std::pair{int(KAMS_KEY_DESCRIPTION), int(OVMS_OTA_DESCRIPTION)},
                                       std::pair{int(KAMS_KEY_DATA_SIZE), int(OVMS_OTA_DATA_SIZE)}}) {
                // These attributes may be missing: the field then stays zeroed and the check goes
                // on, unlike the JAR's URL and size, whose absence ends it.
                std::string value = Value(env, jad.handle, key, &present);
                if (present)
                    PutText(block, offset, value);
            }
            std::string jarSize = Value(env, jad.handle, KAMS_KEY_JAR_SIZE, &present);
            if (!present)
                return OVMS_OTA_OTHER;
            PutText(block, OVMS_OTA_JAR_SIZE, jarSize);
            // The JAR itself is not looked at in this step, so the room it needs is judged by the
            // size that the descriptor declares.
            int bytes = KamsStringToInt(jarSize.data(), static_cast<int>(jarSize.size()), nullptr);
            if (bytes > ovfs_getFreeSpace(kStorageFolder))
                return OVMS_OTA_NO_MEMORY;
            std::string midlet1 = ValueByKey(env, jad.handle, "MIDlet-1", &present);
            if (present)
                PutText(block, OVMS_OTA_MIDLET_1, midlet1);
            for (auto [key, offset] : {std::pair{int(KAMS_KEY_CONFIGURATION), int(OVMS_OTA_CONFIGURATION)},
                                       std::pair{int(KAMS_KEY_PROFILE), int(OVMS_OTA_PROFILE)},
                                       std::pair{int(KAMS_KEY_INSTALL_NOTIFY), int(OVMS_OTA_INSTALL_NOTIFY)}}) {
                std::string value = Value(env, jad.handle, key, &present);
                if (present)
                    PutText(block, offset, value);
            }
            if (!CallCheck(6, 4, 0))
                return OVMS_OTA_CANCELLED;
            if (!CompareWithInstalled(env, jad.handle, block))
                return OVMS_OTA_OTHER;
            // Only the presence of the attribute counts here and the text is dropped. The
            // signature itself is verified during the install, in Install::Domain.
            Value(env, jad.handle, KAMS_KEY_JAR_RSA_SHA1, &present);
            PutWord(block, OVMS_OTA_SIGNED, present ? 1 : 0);
            // The word is 0 only when an unsigned suite would replace one from a domain other than
            // 0. It is written just for an installed suite; otherwise it keeps the zero from
            // PutIdentity.
            if (GetWord(block, OVMS_OTA_INSTALLED) == 1)
                PutWord(block, OVMS_OTA_SAME_TRUST, !present && g_context.installed.domainId != 0 ? 0 : 1);
            if (!CallCheck(6, 5, 0))
                return OVMS_OTA_CANCELLED;
            return OVMS_OTA_SUCCESS;
        };
        status = run();
    }
    CloseReaderFiles();
    ovms_lastError = status;
    // The callback gets the filled block on success, or kind -1 with the status on failure, while
    // the storage lock is still held. The return value is the callback's answer; the status itself
    // is left in ovms_lastError.
    if (status == OVMS_OTA_SUCCESS)
        return CallCheck(6, 6, reinterpret_cast<intptr_t>(block));
    return CallCheck(-1, status, 0);
}

// ---- JAR check ----------------------------------------------------------------------------

int ovms_ota_checkJARInternal()
{
    OvcLockGuard lock;
    uint8_t* block = g_context.attributeBlock;
    int status = OVMS_OTA_SUCCESS;
    {
        Environment environment;
        Closer jar{environment.env, KAMS_INVALID_HANDLE, true};
        // Declared after the JAR, so the manifest is closed before the JAR it was opened from.
        Closer manifest{environment.env};
        auto run = [&]() -> int {
            if (!CallCheck(6, 0, 0))
                return OVMS_OTA_CANCELLED;
            // The heap of the step before, and never less than an install's.
            g_context.heapSize = std::max(g_context.heapSize, kMinInstallHeap);
            if (!block || !environment.Start(g_context.heapSize))
                return OVMS_OTA_OTHER;
            mxEnv* env = environment.env;
            if (!CallCheck(6, 1, 0))
                return OVMS_OTA_CANCELLED;
            int jarSize = ovms_ota_getSourceSize(&g_context.jar);
            jar.handle = jarSize > 0 ? OpenJar(env, g_context.jar, jarSize) : KAMS_INVALID_HANDLE;
            if (jar.handle == KAMS_INVALID_HANDLE)
                return OVMS_OTA_INVALID_JAR;
            manifest.handle = KamsManifestOpen(env, jar.handle, nullptr);
            if (manifest.handle == KAMS_INVALID_HANDLE)
                return OVMS_OTA_INVALID_JAR;
            if (!CallCheck(6, 2, 0))
                return OVMS_OTA_CANCELLED;
            // The manifest has to stand on its own here, since no descriptor takes part in this
            // check.
            int verified = KamsManifestVerify(env, manifest.handle);
            if (verified != 0)
                return ovms_ota_mapKamsResult(verified, OvmsOtaCheckKind::Jar);
            if (!CallCheck(6, 3, 0))
                return OVMS_OTA_CANCELLED;

            if (!PutIdentity(env, manifest.handle, block))
                return OVMS_OTA_OTHER;
            bool present = false;
            // Here the real size of the JAR is known and used. Besides the free space there is a
            // fixed limit: 2097152 bytes pass, one more is refused.
            if (jarSize > ovfs_getFreeSpace(kStorageFolder) || jarSize > kMaxJarOnlySize)
                return OVMS_OTA_NO_MEMORY;
            PutText(block, OVMS_OTA_JAR_SIZE, std::to_string(jarSize));
            std::string midlet1 = ValueByKey(env, manifest.handle, "MIDlet-1", &present);
            // A JAR without a first MIDlet is refused here, while the descriptor check merely
            // leaves this field empty.
            if (!present || midlet1.empty())
                return OVMS_OTA_INVALID_JAR;
            PutText(block, OVMS_OTA_MIDLET_1, midlet1);
            for (auto [key, offset] : {std::pair{int(KAMS_KEY_CONFIGURATION), int(OVMS_OTA_CONFIGURATION)},
                                       std::pair{int(KAMS_KEY_PROFILE), int(OVMS_OTA_PROFILE)},
                                       std::pair{int(KAMS_KEY_INSTALL_NOTIFY), int(OVMS_OTA_INSTALL_NOTIFY)}}) {
                std::string value = Value(env, manifest.handle, key, &present);
                if (present)
                    PutText(block, offset, value);
            }
            if (!CallCheck(6, 4, 0))
                return OVMS_OTA_CANCELLED;
            if (!CompareWithInstalled(env, manifest.handle, block))
                return OVMS_OTA_OTHER;
            bool installed = GetWord(block, OVMS_OTA_INSTALLED) == 1;
            Value(env, manifest.handle, KAMS_KEY_JAR_RSA_SHA1, &present);
            PutWord(block, OVMS_OTA_SIGNED,
                    installed ? (!present && g_context.installed.domainId != 0 ? 0 : 1) : 0);
            PutWord(block, OVMS_OTA_SAME_TRUST, 0);
            if (!CallCheck(6, 5, 0))
                return OVMS_OTA_CANCELLED;
            return OVMS_OTA_SUCCESS;
        };
        status = run();
    }
    CloseReaderFiles();
    ovms_lastError = status == OVMS_OTA_SUCCESS ? 0 : status;
    if (status == OVMS_OTA_SUCCESS)
        return CallCheck(6, 6, reinterpret_cast<intptr_t>(block));
    return CallCheck(-1, status, 0);
}

// ---- Install ------------------------------------------------------------------------------

namespace {

// One install: the prepared suite (index entry in the cache, MIDlet table,
// resource build, security settings, temporary JAR, push registrations)
// becomes part of the storage only when every final write succeeded; any
// failure takes back what was done.
class Install {
public:
    // Frees memory and Kams handles only; taking changes back is the work of Undo, which the owner
    // has to call first. Descriptors are closed before the JAR they came from. The environment_
    // member is destroyed after this body, so the heap that the handles live in is still there.
    ~Install()
    {
        if (env() != KAMS_INVALID_ENV) {
            for (KamsHandle d : {merged_, manifest_, jad_}) {
                if (d != KAMS_INVALID_HANDLE)
                    KamsDescriptorClose(env(), d);
            }
            if (jar_ != KAMS_INVALID_HANDLE)
                KamsJarClose(env(), jar_);
        }
        for (void* block : {static_cast<void*>(work_), static_cast<void*>(jadBytes_), static_cast<void*>(jarBytes_),
                            static_cast<void*>(savedPush_)}) {
            if (block)
                ovmm_free(block);
        }
    }

    // The status the install ends with; id_ holds the suite on success.
    int Run();
    void Undo();
    int Id() const { return id_; }

private:
    int Prepare();
    int Domain();
    int Table();
    int Resources();
    int Permissions();
    int TemporaryJar();
    int Push();
    int Commit();
    void FinishUpdate();
    const uint8_t* JadBytes();
    const uint8_t* JarBytes();
    // Works only once Run has set attributes_, which it does before the first stage.
    std::string Attribute(int keyId, bool* present = nullptr) { return Value(env(), attributes_, keyId, present); }
    mxEnv* env() { return environment_.env; }

    Environment environment_;
    int descriptorSize_ = 0;
    int jarSize_ = 0;
    int bufferSize_ = 0;
    // A buffer of bufferSize_ bytes shared by the stages in turn: Resources reads the descriptor
    // and icons into it, Permissions keeps its flags there and TemporaryJar copies through it. No
    // stage may count on what an earlier one left in it.
    uint8_t* work_ = nullptr;
    uint8_t* jadBytes_ = nullptr;
    uint8_t* jarBytes_ = nullptr;
    KamsHandle jad_ = KAMS_INVALID_HANDLE;
    KamsHandle jar_ = KAMS_INVALID_HANDLE;
    KamsHandle manifest_ = KAMS_INVALID_HANDLE;
    KamsHandle merged_ = KAMS_INVALID_HANDLE;
    KamsHandle attributes_ = KAMS_INVALID_HANDLE;  // merged_ or manifest_

    OVMS_SuiteInfo record_{};
    int id_ = -1;
    int domain_ = 0;
    int permissionCount_ = 0;
    bool update_ = false;
    bool keepData_ = false;
    bool keepSecurity_ = false;
    OVMS_SuiteInfo old_{};
    std::string oldDeleteNotify_;
    std::string oldJarPath_;
    std::vector<std::string> oldClasses_;
    OVMS_MidletInfo midlets_[OVMS_MAX_MIDLETS] = {};
    int midletCount_ = 0;
    std::string jarPath_;
    std::string tempJar_;

    // What has to be taken back on failure.
    bool indexTouched_ = false;
    // Each flag is raised as its change is made and lowered when the commit has taken the change
    // over, so that Undo touches only what is still pending.
    bool journalOpen_ = false;
    bool jdxOpen_ = false;
    bool rawOpen_ = false;
    bool mssOpen_ = false;
    bool tempJarMade_ = false;
    bool sourceMoved_ = false;  // a JAR of kind 1 renamed to the temporary JAR
    bool pushChecked_ = false;
    OVMS_PushConnection* savedPush_ = nullptr;
    int savedPushCount_ = 0;
    // A pair is added only after its rename succeeded, so Undo moves back just the files that were
    // really set aside.
    std::vector<std::pair<std::string, std::string>> backups_;  // file, its backup
    std::vector<std::string> written_;                          // new files of the commit
};

const uint8_t* Install::JadBytes()
{
    const OVMS_OtaSource& source = g_context.descriptor;
    if (source.kind == OVMS_OTA_MEMORY)
        return SourceBytes(source);
    // The file is read once, on first use, and kept until the object goes. Callers must not free
    // the result, which may as well be the caller's own memory. Null means a failed read or a kind
    // without bytes.
    if (source.kind == OVMS_OTA_FILE && !jadBytes_)
        jadBytes_ = ReadWholeFile(g_context.jadFile, descriptorSize_);
    return source.kind == OVMS_OTA_FILE ? jadBytes_ : nullptr;
}

const uint8_t* Install::JarBytes()
{
    const OVMS_OtaSource& source = g_context.jar;
    // Both memory kinds are answered from the caller's bytes, even when there is also a file of
    // the JAR.
    if (source.kind == OVMS_OTA_MEMORY || source.kind == OVMS_OTA_MEMORY_FILE)
        return SourceBytes(source);
    if (source.kind == OVMS_OTA_FILE && !jarBytes_)
        jarBytes_ = ReadWholeFile(g_context.jarFile, jarSize_);
    return source.kind == OVMS_OTA_FILE ? jarBytes_ : nullptr;
}

int Install::Run()
{
    const int descriptorKind = g_context.descriptor.kind;
    descriptorSize_ = descriptorKind == OVMS_OTA_NONE ? 0 : ovms_ota_getSourceSize(&g_context.descriptor);
    jarSize_ = ovms_ota_getSourceSize(&g_context.jar);
    bufferSize_ = BufferSize(g_context.descriptor);
    g_context.bufferSize = bufferSize_;
    // A descriptor of 1500 bytes has a buffer of 4096 and so a heap of 32768; small ones fall back
    // to 16384.
    g_context.heapSize = std::max(8 * bufferSize_, kMinInstallHeap);
    work_ = static_cast<uint8_t*>(ovmm_malloc(static_cast<DWORD>(std::max(bufferSize_, 1))));
    // An empty descriptor is told apart from one that cannot be sized: 0 is an invalid descriptor,
    // while a negative size ends below as OVMS_OTA_OTHER.
    if (descriptorKind != OVMS_OTA_NONE && descriptorSize_ == 0)
        return OVMS_OTA_INVALID_DESCRIPTOR;
    if (!work_ || (descriptorKind != OVMS_OTA_NONE && descriptorSize_ <= 0) || jarSize_ <= 0)
        return OVMS_OTA_OTHER;
    if (!CallInstall(10, 0, -1))
        return OVMS_OTA_CANCELLED;
    if (!environment_.Start(g_context.heapSize))
        return OVMS_OTA_OTHER;
    if (!CallInstall(10, 1, -1))
        return OVMS_OTA_CANCELLED;

    if (descriptorKind != OVMS_OTA_NONE) {
        jad_ = OpenJad(env(), g_context.descriptor, descriptorSize_);
        if (jad_ == KAMS_INVALID_HANDLE)
            return OVMS_OTA_OTHER;
    }
    jar_ = OpenJar(env(), g_context.jar, jarSize_);
    if (jar_ == KAMS_INVALID_HANDLE)
        return OVMS_OTA_INVALID_JAR;
    if (!CallInstall(10, 2, -1))
        return OVMS_OTA_CANCELLED;
    manifest_ = KamsManifestOpen(env(), jar_, nullptr);
    if (manifest_ == KAMS_INVALID_HANDLE)
        return OVMS_OTA_INVALID_JAR;
    int checked = KamsManifestVerify(env(), manifest_);
    if (checked != 0)
        return ovms_ota_mapKamsResult(checked, OvmsOtaCheckKind::Jar);
    if (!CallInstall(10, 3, -1))
        return OVMS_OTA_CANCELLED;
    if (jad_ != KAMS_INVALID_HANDLE) {
        // Descriptor and manifest are held against each other here, before they are merged,
        // because the merged descriptor no longer shows which of the two a value came from.
        checked = KamsSuiteVerify(env(), jad_, manifest_, g_context.verify > 0 ? 1 : 0);
        if (checked != 0)
            return ovms_ota_mapKamsResult(checked, OvmsOtaCheckKind::Jar);
    }
    if (!CallInstall(10, 4, -1))
        return OVMS_OTA_CANCELLED;
    if (jad_ != KAMS_INVALID_HANDLE) {
        merged_ = KamsDescriptorMerge(env(), jad_, manifest_, nullptr);
        if (merged_ == KAMS_INVALID_HANDLE)
            return OVMS_OTA_INVALID_JAR;
    }
    // With no descriptor the manifest alone supplies the attributes, and the stages need not know
    // which case they are in.
    attributes_ = merged_ != KAMS_INVALID_HANDLE ? merged_ : manifest_;

    kjava_fs_takeDiskFull();  // a mark left by an earlier failure is not ours
    // The order is fixed: Prepare gives the suite its id and domain, Table fills the MIDlet
    // entries that Resources and Push read, and Commit moves into place what the others prepared.
    // The first status other than success ends the run, and the caller then undoes it.
    for (int step : {0, 1, 2, 3, 4, 5, 6}) {
        int status = OVMS_OTA_SUCCESS;
        switch (step) {
        case 0: status = Prepare(); break;
        case 1: status = Table(); break;
        case 2: status = Resources(); break;
        case 3: status = Permissions(); break;
        case 4: status = TemporaryJar(); break;
        case 5: status = Push(); break;
        case 6: status = Commit(); break;
        }
        // A step that failed because a write found the storage full is the
        // install's want of memory, which the user can do something about.
        if (status == OVMS_OTA_OTHER && kjava_fs_takeDiskFull()) {
            TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, true,
                             "step %d: the storage is full", step);
            return OVMS_OTA_NO_MEMORY;
        }
        if (status != OVMS_OTA_SUCCESS)
            return status;
    }
    return OVMS_OTA_SUCCESS;
}

// The suite record and its index entry (in the cache, saved by the commit).
int Install::Prepare()
{
    // Starting from the record that a check step left in the context carries over the fields that
    // are not set below, among them romFlag and preinstalledOrigin.
    record_ = g_context.installed;
    CopyText(record_.name, sizeof record_.name, Attribute(KAMS_KEY_NAME));
    std::string text = Attribute(KAMS_KEY_VERSION);
    ovms_copyString(record_.version, sizeof record_.version, text.data(), static_cast<int>(text.size()));
    CopyText(record_.vendor, sizeof record_.vendor, Attribute(KAMS_KEY_VENDOR));
    ovms_copyString(record_.folder, sizeof record_.folder, kStorageFolder, sizeof kStorageFolder - 1);

    // The domain is settled before the index is touched, so a refused signature leaves nothing to
    // take back there.
    int status = Domain();
    if (status != OVMS_OTA_SUCCESS)
        return status;
    record_.domainId = domain_;
    record_.furtherFlag = 0;
    record_.jarSize = static_cast<DWORD>(jarSize_);
    midletCount_ = 0;
    bool present = true;
    // Counting stops at the first gap: with MIDlet-1, MIDlet-2 and MIDlet-4 the count is 2. The
    // limit keeps later writes inside midlets_.
    while (midletCount_ < OVMS_MAX_MIDLETS) {
        ValueByKey(env(), attributes_, "MIDlet-" + std::to_string(midletCount_ + 1), &present);
        if (!present)
            break;
        ++midletCount_;
    }
    record_.midletCount = midletCount_;
    record_.category = g_context.category;
    // An update turns a preinstalled suite into an ordinary one that remembers its origin. With
    // romFlag cleared in the index, ovms_mss_init no longer fetches settings from the ROM image
    // for it.
    if (record_.romFlag == 1) {
        record_.preinstalledOrigin = 1;
        record_.romFlag = 0;
    }

    int found = ovms_idx_findSuite(record_.name, record_.vendor);
    if (found < 0 && ovms_lastError != OVMS_ERR_NOT_FOUND)
        return ovms_lastError;
    // Raised before the first change, so that Undo drops the cached index even when adding or
    // updating the entry fails partway.
    indexTouched_ = true;
    if (found >= 0) {
        update_ = true;
        // An update keeps the suite's id and therefore its file names, which is why Commit has to
        // set the old files aside first.
        id_ = found;
        if (ovms_idx_getSuiteInfo(found, &old_) != 0)
            return ovms_lastError;
        auto attribute = std::make_unique<OVMS_Attribute>();
        // Read now, because the commit replaces the files of the old suite; FinishUpdate needs the
        // address only after that.
        if (ovms_ab_getMIDletSuiteAttributeById(found, kDeleteNotifyAttribute, attribute.get()) == 0)
            oldDeleteNotify_ = attribute->value;
        OVMS_JdxHeader header;
        if (ovms_jdx_init(found) != 0 || ovms_jdx_readHeader(&header) != 0) {
            ovms_jdx_fini(0);
            return ovms_lastError;
        }
        oldJarPath_.assign(header.jarPath, strnlen(header.jarPath, sizeof header.jarPath));
        // The classes of the old MIDlets, to restore their push registrations.
        for (DWORD i = 0; i < header.midletCount; ++i) {
            OVMS_MidletInfo midlet;
            // An entry that cannot be read still takes its place, so that a position in the vector
            // stays equal to the MIDlet index by which Undo looks the class up.
            oldClasses_.push_back(ovms_jdx_readMidlet(static_cast<int>(i), &midlet) == 0 ? midlet.className : "");
        }
        // Closed again, because Table opens the table of the same id for the new suite.
        ovms_jdx_fini(0);
        record_.suiteId = found;
        if (ovms_idx_updateSuite(&record_, found) != 0)
            return ovms_lastError;
        keepData_ = g_context.keepData == 1;
        // The old security settings survive only if the data is kept and the domain is the same.
        // With data kept but a change from domain 0 to another, Permissions builds them anew.
        keepSecurity_ = keepData_ && old_.domainId == domain_;
    } else {
        if (ovms_idx_addSuite(&record_, &id_) != 0)
            return ovms_lastError;
        record_.suiteId = id_;
    }
    return OVMS_OTA_SUCCESS;
}

int Install::Domain()
{
    // An installed suite's domain always comes from its signature; the
    // "DefaultDomainID" setting belongs to the test loop alone.
    uint32_t length = 0;
    int err = 0;
    KamsDescriptorGetValue(env(), attributes_, KAMS_KEY_JAR_RSA_SHA1, &length, &err);
    // No signature attribute means an unsigned suite, which goes into domain 0. Any other error is
    // not read as unsigned, but ends the install just below.
    if (err == KAMS_ERR_NO_ATTRIBUTE) {
        domain_ = 0;
        return OVMS_OTA_SUCCESS;
    }
    const int kind = g_context.descriptor.kind;
    // The signature is verified over the descriptor's bytes together with the JAR's, so a signed
    // suite without a descriptor source that can supply them is refused.
    if (err != 0 || jad_ == KAMS_INVALID_HANDLE || (kind != OVMS_OTA_MEMORY && kind != OVMS_OTA_FILE))
        return OVMS_OTA_OTHER;
    // The authentication takes plain pointers and sizes, so both files have to be in memory as a
    // whole, unlike the rest of the install, which reads them piecewise.
    const uint8_t* jad = JadBytes();
    const uint8_t* jar = JarBytes();
    if (!jad || !jar)
        return OVMS_OTA_OTHER;
    int status = OVMS_OTA_OTHER;
    if (ovms_ota_authenticate(reinterpret_cast<const char*>(jad), descriptorSize_, jar, jarSize_, &domain_,
                              &status) != 0)
        return status;
    // A suite whose signature verified is trusted: its descriptor and
    // manifest must agree on every attribute both have, whatever the caller
    // asked for (the rule has already run when it asked for it).
    if (domain_ != 0 && g_context.verify <= 0) {
        int checked = KamsSuiteVerify(env(), jad_, manifest_, 1);
        if (checked != 0)
            return ovms_ota_mapKamsResult(checked, OvmsOtaCheckKind::Jar);
    }
    return OVMS_OTA_SUCCESS;
}

// The MIDlet table: header and entries.
int Install::Table()
{
    if (!CallInstall(10, 5, -1))
        return OVMS_OTA_CANCELLED;
    if (ovms_jdx_init(id_) != 0)
        return OVMS_OTA_OTHER;
    jdxOpen_ = true;
    jarPath_ = std::string(kStorageFolder) + std::to_string(id_) + ".jar";
    OVMS_JdxHeader header{};
    ovms_copyString(header.jarPath, sizeof header.jarPath, jarPath_.data(), static_cast<int>(jarPath_.size()));
    if (g_context.jadUrl)
        ovms_copyString(header.jadUrl, sizeof header.jadUrl, g_context.jadUrl,
                        static_cast<int>(std::strlen(g_context.jadUrl)));
    std::memcpy(header.text, "Unkn", 4);
    header.descriptorSize = static_cast<DWORD>(descriptorSize_);
    header.jarSize = static_cast<DWORD>(jarSize_);
    if (jad_ != KAMS_INVALID_HANDLE) {
        bool present = false;
        std::string size = Attribute(KAMS_KEY_JAR_SIZE, &present);
        int err = 0;
        int value = KamsStringToInt(size.data(), static_cast<int>(size.size()), &err);
        // The declared size must be exactly the real one: 1000 declared for 1001 bytes is refused,
        // as is a size that is missing or no number. A JAR installed without a descriptor has no
        // such promise to keep.
        if (!present || err != 0 || value != jarSize_)
            return OVMS_OTA_JAR_SIZE_MISMATCH;
    }
    header.midletCount = static_cast<DWORD>(midletCount_);
    uint32_t major = 0, minor = 0, micro = 0;
    KamsDescriptorGetVersion(env(), attributes_, &major, &minor, &micro);
    header.versionMajor = major;
    header.versionMinor = minor;
    header.versionMicro = micro;
    if (ovms_jdx_writeHeader(&header) != 0)
        return OVMS_OTA_OTHER;

    // Attribute names count from 1 and table entries from 0, so MIDlet-1 goes to entry 0. Prepare
    // counted the attributes by presence alone; one that is present but empty is caught here.
    for (int n = 1; n <= midletCount_; ++n) {
        bool present = false;
        std::string entry = ValueByKey(env(), attributes_, "MIDlet-" + std::to_string(n), &present);
        if (!present || entry.empty())
            return OVMS_OTA_INVALID_JAR;
        OVMS_MidletInfo& midlet = midlets_[n - 1];
        // An entry "Game,/i.png,Main" gives the name, the icon and the class as elements 0, 1 and
        // 2.
        const std::string name = ListElement(entry, 0), icon = ListElement(entry, 1), cls = ListElement(entry, 2);
        CopyText(midlet.name, sizeof midlet.name, name);
        ovms_copyString(midlet.icon, sizeof midlet.icon, icon.data(), static_cast<int>(icon.size()));
        ovms_copyString(midlet.className, sizeof midlet.className, cls.data(), static_cast<int>(cls.size()));
        if (ovms_jdx_writeMidlet(n - 1, &midlet) != 0)
            return OVMS_OTA_OTHER;
    }
    return CallInstall(10, 6, -1) ? OVMS_OTA_SUCCESS : OVMS_OTA_CANCELLED;
}

// The resource file: manifest, descriptor, suite icon and MIDlet icons.
int Install::Resources()
{
    struct Resource {
        std::string name;  // as the resource file names it
        std::string path;  // JAR entry
        DWORD size;
    };
    std::vector<Resource> entries;
    int32_t manifestSize = -1;
    int status = 0;
    // The block comes from the Kams environment, so each way out below has to give it back with
    // mxEnv_free.
    uint8_t* manifest = mxJar_readManifestBlock(env(), jar_, &manifestSize, &status);
    if (!manifest)
        return OVMS_OTA_INVALID_JAR;
    // The position in entries is the entry number in the resource file: 0 manifest, 1 descriptor,
    // 2 suite icon, MIDlet icons from 3 on. The descriptor and the suite icon keep their places
    // with size 0 when there are none, so that the numbers do not shift.
    entries.push_back({kManifestName, "", static_cast<DWORD>(manifestSize)});
    entries.push_back({kJadEntryName, "", static_cast<DWORD>(descriptorSize_)});
    bool present = false;
    std::string icon = Attribute(KAMS_KEY_ICON, &present);
    int iconSize = KamsJarGetIconSize(env(), attributes_, jar_);
    entries.push_back({icon, "", static_cast<DWORD>(std::max(iconSize, 0))});
    std::vector<std::string> seen;
    for (int m = 0; m < midletCount_; ++m) {
        std::string written = midlets_[m].icon;
        // MIDlets that share an icon get one entry between them. Names are compared as written, so
        // "/i.png" and "i.png" count as two.
        if (written.empty() || std::find(seen.begin(), seen.end(), written) != seen.end())
            continue;
        seen.push_back(written);
        // JAR entries are looked up without the leading slash: "/i.png" is read as "i.png" but
        // stored under the name the suite wrote.
        std::string path = written[0] == '/' ? written.substr(1) : written;
        int size = KamsJarGetEntrySize(env(), jar_, path.data(), static_cast<int>(path.size()));
        entries.push_back({written, path, static_cast<DWORD>(std::max(size, 0))});
    }
    // The sizes are the archive's claims: each is held against what the
    // archive can hold, and all of them against the storage's free space,
    // before the resource file is reserved or any buffer is sized from them.
    std::vector<DWORD> sizes;
    uint64_t total = 0;
    for (const Resource& r : entries) {
        // For a JAR of 1000 bytes the limit is 1032000. The product is formed in 64 bits, so it
        // does not wrap for a large JAR.
        if (r.size > kMaxInflateRatio * static_cast<uint64_t>(jarSize_)) {
            TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, true,
                             "entry %s claims %u bytes in a JAR of %d bytes", r.name.c_str(),
                             static_cast<unsigned>(r.size), jarSize_);
            mxEnv_free(env(), manifest);
            return OVMS_OTA_JAR_SIZE_MISMATCH;
        }
        total += r.size;
        sizes.push_back(r.size);
    }
    const long freeSpace = ovfs_getFreeSpace(kStorageFolder);
    // A negative free space is a failed query and counts as no room. It has to be tested before
    // the cast, which would turn it into a huge number.
    if (freeSpace < 0 || total > static_cast<uint64_t>(freeSpace)) {
        TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, true,
                         "resources of %llu bytes, free space %ld", static_cast<unsigned long long>(total),
                         freeSpace);
        mxEnv_free(env(), manifest);
        return OVMS_OTA_NO_MEMORY;
    }
    // The sizes are passed in the order of entries, so the same index names an entry in both,
    // which the updates below depend on.
    bool ok = ovms_raw_init(id_, static_cast<int>(sizes.size()), sizes.data()) == 0;
    rawOpen_ = ok;
    ok = ok && ovms_raw_updateEntry(0, kManifestName, manifest, nullptr, 0) == 0;
    mxEnv_free(env(), manifest);
    if (!ok)
        return OVMS_OTA_OTHER;

    if (g_context.descriptor.kind != OVMS_OTA_NONE) {
        const uint8_t* bytes = nullptr;
        if (g_context.descriptor.kind == OVMS_OTA_MEMORY) {
            bytes = SourceBytes(g_context.descriptor);
        } else if (g_context.descriptor.kind == OVMS_OTA_FILE) {
            // The buffer is sized from the descriptor and should hold it, but the size is compared
            // again before anything is read into work_. A short read leaves bytes null and fails
            // the install.
            if (descriptorSize_ <= bufferSize_ &&
                ReadThrough(g_context.jadFile, work_, 0, static_cast<uint32_t>(descriptorSize_)) == descriptorSize_)
                bytes = work_;
        }
        if (!bytes || ovms_raw_updateEntry(1, kJadEntryName, bytes, nullptr, 0) != 0)
            return OVMS_OTA_OTHER;
    }
    // Entries larger than the work buffer get a buffer of their own.
    // Entries larger than the work buffer get a buffer of their own; memory
    // that cannot be had is the install's want of memory.
    auto store = [&](int index, const Resource& r, bool suiteIcon) {
        std::unique_ptr<uint8_t[]> large;
        uint8_t* buffer = work_;
        if (r.size > static_cast<DWORD>(bufferSize_)) {
            large.reset(new (std::nothrow) uint8_t[r.size]);
            if (!large)
                return OVMS_OTA_NO_MEMORY;
            buffer = large.get();
        }
        // The suite icon is found through the attributes, since its entry has no path; the others
        // are read by path. Getting fewer bytes than were reserved fails the install, because the
        // entry would otherwise be padded with whatever the buffer held.
        int got = suiteIcon ? KamsJarReadIcon(env(), attributes_, jar_, buffer, static_cast<int>(r.size))
                            : KamsJarReadEntry(env(), jar_, r.path.data(), static_cast<int>(r.path.size()), buffer,
                                               static_cast<int>(r.size));
        return got == static_cast<int>(r.size) &&
                       ovms_raw_updateEntry(index, r.name.c_str(), buffer, nullptr, 0) == 0
                   ? OVMS_OTA_SUCCESS
                   : OVMS_OTA_OTHER;
    };
    // Entries 0 and 1 were written above. An icon that is missing from the JAR has size 0 and is
    // passed over, not treated as an error.
    for (size_t i = 2; i < entries.size(); ++i) {
        const int stored = entries[i].size > 0 ? store(static_cast<int>(i), entries[i], i == 2) : OVMS_OTA_SUCCESS;
        if (stored != OVMS_OTA_SUCCESS)
            return stored;
    }
    return CallInstall(10, 7, -1) ? OVMS_OTA_SUCCESS : OVMS_OTA_CANCELLED;
}

// Checks the requested permissions against the domain and prepares the
// suite's security settings.
int Install::Permissions()
{
    if (ovms_pcs_init(domain_, OVMS_PCS_DOMAIN) != 0)
        return OVMS_OTA_OTHER;
    permissionCount_ = ovms_pcs_getPermissionCount();
    // The flags are kept in work_, one byte per permission, so the count must fit that buffer as
    // well as the 64 values that the security settings can hold.
    if (permissionCount_ < 1 || permissionCount_ > bufferSize_ || permissionCount_ > kMaxPermissionFlags) {
        ovms_pcs_fini();
        return OVMS_OTA_OTHER;
    }
    uint8_t* flags = work_;
    std::memset(flags, 0, static_cast<size_t>(permissionCount_));
    // The index of the permission named text, -1 when none, -2 when the
    // table cannot be read.
    auto find = [&](const std::string& text, int* failedIndex) {
        for (int p = 0; p < permissionCount_; ++p) {
            DWORD words[7] = {};
            const char* name = nullptr;
            int length = 0;
            if (ovms_pcs_getPermissionInfo(p, words, OVMS_PCS_NAME) != 0 ||
                ovms_pcs_getResourceString(static_cast<int>(words[0]), &name, &length) != 0) {
                *failedIndex = p;
                return -2;
            }
            // The lengths are compared before the bytes, so the table's name needs no terminator
            // and a mere prefix does not match.
            if (static_cast<size_t>(length) == text.size() && std::memcmp(name, text.data(), text.size()) == 0)
                return p;
        }
        return -1;
    };
    int status = OVMS_OTA_SUCCESS;
    bool present = false;
    // A required permission that is unknown, or that the domain only denies, refuses the whole
    // install. The scan stops at the first such name.
    std::string required = Attribute(KAMS_KEY_PERMISSIONS, &present);
    int count = present ? KamsGetListCount(required.data(), static_cast<int>(required.size())) : 0;
    for (int i = 0; i < count && status == OVMS_OTA_SUCCESS; ++i) {
        std::string name = ListElement(required, i);
        if (name.empty())
            continue;  // "MIDlet-Permissions:" with nothing after it asks for nothing
        int failedIndex = 0;
        int p = find(name, &failedIndex);
        if (p == -2) {
            TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, false,
                             "RequiredPerm[%d] = %s is not found\n", failedIndex, name.c_str());
            status = OVMS_OTA_OTHER;
        } else if (p < 0) {
            TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, true,
                             "Required Permission %s doesn't exist", name.c_str());
            status = OVMS_OTA_AUTHORISATION;
        } else {
            DWORD words[7] = {};
            ovms_pcs_getPermissionInfo(p, words, OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED);
            // Bit 8 is the denying mode. An allowed mask of 8 is refused, while 12 passes because
            // bit 4 is allowed beside it. When the mask is 0 the default value decides: 8 is
            // refused, 4 is not.
            bool deniedOnly = words[3] == 8 || (words[3] == 0 && (words[2] & 8) != 0);
            if (deniedOnly) {
                TraceLog_PrintfA(TRACE_ERROR, "ovms_ota_installInternal", __LINE__, false, true,
                                 "Denied Permission=%s\n ovms_ota_installInternal is failed ", name.c_str());
                status = OVMS_OTA_AUTHORISATION;
            } else {
                flags[p] = 1;
            }
        }
    }
    std::string optional = Attribute(KAMS_KEY_PERMISSIONS_OPT, &present);
    count = present && status == OVMS_OTA_SUCCESS
                ? KamsGetListCount(optional.data(), static_cast<int>(optional.size()))
                : 0;
    for (int i = 0; i < count; ++i) {
        int failedIndex = 0;
        int p = find(ListElement(optional, i), &failedIndex);
        // An optional permission that the table does not know is simply left out. Marks 1 and 2
        // are not told apart below; only 0, not asked for, makes a difference.
        if (p >= 0)
            flags[p] = 2;
    }
    // The table is closed here on success and failure alike, and opened afresh below when values
    // have to be written.
    ovms_pcs_fini();
    if (status != OVMS_OTA_SUCCESS)
        return status;

    // When the old settings are kept, nothing is opened here and mssOpen_ stays false. Commit then
    // leaves the old settings file where it is.
    if (!keepSecurity_) {
        if (ovms_pcs_init(domain_, OVMS_PCS_DOMAIN) != 0)
            return OVMS_OTA_OTHER;
        bool ok = ovms_mss_init(id_) == 0;
        mssOpen_ = ok;
        // The count has to be set before the values, because ovms_mss_setPermissionValue refuses
        // an index beyond it. For an update this also replaces the domain that ovms_mss_init read
        // from the old file.
        ok = ok && ovms_mss_setDomain(domain_, permissionCount_) == 0;
        for (int p = 0; ok && p < permissionCount_; ++p) {
            DWORD words[7] = {};
            ok = ovms_pcs_getPermissionInfo(p, words, OVMS_PCS_GROUP | OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED) == 0;
            DWORD value = words[2];
            // A group the table does not have gives its own default value.
            if (words[1] >= static_cast<DWORD>(ovms_pcs_getGroupCount()))
                value = OVMS_PCS_NO_GROUP_VALUE;
            else if (domain_ != 0 && flags[p] == 0 && (value & 0xf) == 0) {
                // A permission the suite did not ask for, whose default has no mode in its low
                // four bits, gets the highest allowed one. With default 0x10 and allowed mask 6,
                // bit 8 is not allowed but bit 4 is, so the value becomes 0x14.
                for (DWORD mode : {8u, 4u, 2u, 1u}) {
                    if (words[3] & mode) {
                        value |= mode;
                        break;
                    }
                }
            }
            ok = ok && ovms_mss_setPermissionValue(p, value) == 0;
        }
        ovms_pcs_fini();
        if (!ok)
            return OVMS_OTA_OTHER;
    }
    return CallInstall(10, 8, -1) ? OVMS_OTA_SUCCESS : OVMS_OTA_CANCELLED;
}

int Install::TemporaryJar()
{
    // The JAR waits under a temporary name until the commit, and a leftover of that name goes
    // first, so that it neither blocks the rename nor mixes with the new file.
    tempJar_ = ovms_getTempFileName(id_, OVMS_FILE_JAR);
    if (FileExists(tempJar_))
        ovfs_remove(tempJar_.c_str());
    const OVMS_OtaSource& source = g_context.jar;
    if (source.kind == OVMS_OTA_MEMORY_FILE) {
        if (ovfs_rename(SourceUri(source).c_str(), tempJar_.c_str()) != 0)
            return OVMS_OTA_OTHER;
        // Tells Undo that the temporary JAR is the caller's own file, which must get its name back
        // instead of being deleted.
        sourceMoved_ = true;
        tempJarMade_ = true;
        return OVMS_OTA_SUCCESS;
    }
    const OVFS_Mode mode = {OVFS_ACCESS_WRITE, OVFS_CREATE};
    int out = ovfs_open(tempJar_.c_str(), &mode);
    if (out < 0)
        return OVMS_OTA_OTHER;
    // Raised as soon as the file exists, so that Undo also removes one that was only partly
    // written.
    tempJarMade_ = true;
    bool ok = false;
    if (source.kind == OVMS_OTA_MEMORY) {
        ok = ovfs_write(out, SourceBytes(source), jarSize_) == jarSize_;
    } else if (source.kind == OVMS_OTA_FILE) {
        ok = true;
        for (int at = 0; ok && at < jarSize_;) {
            // With a buffer of 4096, a JAR of 10000 bytes goes over in pieces of 4096, 4096 and
            // 1808. A short read or write ends the loop.
            int piece = std::min(jarSize_ - at, std::max(bufferSize_, 1));
            ok = ReadThrough(g_context.jarFile, work_, static_cast<uint32_t>(at), static_cast<uint32_t>(piece)) ==
                     piece &&
                 ovfs_write(out, work_, piece) == piece;
            at += piece;
        }
    }
    // The flush counts as part of the copy: a JAR whose bytes could not be written out must not
    // reach the commit.
    ok = ok && ovfs_flush(out) == 0;
    ovfs_close(out);
    if (!ok)
        return OVMS_OTA_OTHER;
    // A cancel after the JAR copy is a failure of the install itself.
    return CallInstall(10, 9, -1) ? OVMS_OTA_SUCCESS : OVMS_OTA_OTHER;
}

int Install::Push()
{
    if (update_) {
        // Without an output array the query only counts; the second call fills the array and must
        // come to the same number. Values from OVMS_PUSH_ALREADY_REGISTERED up are error codes and
        // not counts.
        int count = ovms_push_query(OVMS_PUSH_QUERY_SUITE, id_, 0, nullptr, nullptr);
        if (count < 0 || count >= OVMS_PUSH_ALREADY_REGISTERED)
            return OVMS_OTA_OTHER;
        if (count > 0) {
            savedPush_ = static_cast<OVMS_PushConnection*>(ovmm_malloc(sizeof(OVMS_PushConnection) * count));
            if (!savedPush_ || ovms_push_query(OVMS_PUSH_QUERY_SUITE, id_, 0, nullptr, savedPush_) != count)
                return OVMS_OTA_OTHER;
            savedPushCount_ = count;
        }
        // Raised once the old registrations are saved and before the first is deleted: earlier
        // there is nothing to restore, later a failing delete would go unrepaired.
        pushChecked_ = true;
        if (ovms_push_deleteSuite(id_) != OVMS_PUSH_OK)
            return OVMS_OTA_OTHER;
        // The old registrations leave the registry too, or the new suite
        // could never take its own ports again.
        for (int i = 0; i < savedPushCount_; ++i)
            ovms_push_unregister(savedPush_[i].prefix, savedPush_[i].port);
    }
    pushChecked_ = true;
    int status = OVMS_OTA_SUCCESS;
    // The outcome comes back through status. Registrations made before a failure are left for
    // Undo, which finds them by the suite's id.
    ovms_ota_checkPush(env(), attributes_, id_, midletCount_, midlets_, record_.name, &status);
    if (status != OVMS_PUSH_STATUS_OK)
        return OVMS_OTA_PUSH;
    return CallInstall(10, 9, -1) ? OVMS_OTA_SUCCESS : OVMS_OTA_CANCELLED;
}

// Puts the prepared suite in place. The index is written last, so that the
// suite only appears once all its files are there; files an update replaces
// are kept aside until then. A journal written before the first rename lets
// the next start of the storage take back (or finish) a commit that a dead
// process left half done.
int Install::Commit()
{
    std::vector<std::string> targets = {jarPath_, ovms_getSuiteFileName(id_, OVMS_FILE_RAW),
                                        ovms_getSuiteFileName(id_, OVMS_FILE_JDX)};
    if (!keepSecurity_)
        targets.push_back(ovms_buildSuiteFileName(kStorageFolder, id_, OVMS_FILE_MSS));
    std::vector<OvmsCommitTarget> journal;
    for (const std::string& target : targets) {
        // Files outside the storage folder are refused before anything moves, since the targets
        // are later renamed and, on failure, deleted.
        if (target.empty() || target.rfind(kStorageFolder, 0) != 0)
            return OVMS_OTA_OTHER;
        // A backup left from before would be taken for this commit's.
        std::string backup = target + ".bak";
        if (FileExists(backup))
            ovfs_remove(backup.c_str());
        // Whether the target existed is noted before the first rename, as afterwards an old file
        // and a missing one would look the same.
        journal.push_back({target, FileExists(target)});
    }
    // The files this install prepared go too when the commit is taken back.
    for (int kind : {OVMS_FILE_RAW, OVMS_FILE_JDX, OVMS_FILE_MSS})
        journal.push_back({std::string(ovms_getTempFileName(id_, kind)), false});
    // A JAR renamed from its source is the caller's file, so it is not listed among the files to
    // be discarded.
    if (!sourceMoved_ && tempJar_.rfind(kStorageFolder, 0) == 0)
        journal.push_back({tempJar_, false});
    if (!ovms_journal_begin(journal))
        return OVMS_OTA_OTHER;
    journalOpen_ = true;
    for (const OvmsCommitTarget& target : journal) {
        if (!target.existed)
            continue;
        std::string backup = target.uri + ".bak";
        if (ovfs_rename(target.uri.c_str(), backup.c_str()) != 0)
            return OVMS_OTA_OTHER;
        ovms_journal_step();
        backups_.push_back({target.uri, backup});
    }
    // Set only after all the old files are out of the way. If one of the renames above fails, Undo
    // must not find the targets here, or it would delete old files that have not been moved yet.
    written_ = targets;
    if (ovfs_rename(tempJar_.c_str(), jarPath_.c_str()) != 0)
        return OVMS_OTA_OTHER;
    ovms_journal_step();
    tempJarMade_ = false;
    sourceMoved_ = false;
    // The flag drops before the save, not after it: the call closes the file either way, and Undo
    // must not close it a second time when the save fails. The same goes for the MIDlet table and
    // the security settings.
    rawOpen_ = false;
    if (ovms_raw_fini(1) != 0)
        return OVMS_OTA_OTHER;
    ovms_journal_step();
    jdxOpen_ = false;
    if (ovms_jdx_fini(1) != 0)
        return OVMS_OTA_OTHER;
    ovms_journal_step();
    if (mssOpen_) {
        mssOpen_ = false;
        if (ovms_mss_fini(1) != 0)
            return OVMS_OTA_OTHER;
        ovms_journal_step();
    }
    // Only now does the changed index reach its file; until here Prepare's entry was in the cache
    // alone.
    if (ovms_idx_fini(1) != 0)
        return OVMS_OTA_OTHER;
    ovms_journal_step();
    if (!ovms_journal_markCommitted())
        return OVMS_OTA_OTHER;
    // From here on the install stands, so the index and the new files are taken off Undo's list.
    indexTouched_ = false;
    written_.clear();
    // Saving closed the index, so it is opened again for later lookups. The journal ends only
    // after FinishUpdate, and thus still covers the removal of the backups.
    ovms_idx_init();
    FinishUpdate();
    ovms_journal_end();
    journalOpen_ = false;
    return OVMS_OTA_SUCCESS;
}

// After the point of no return: notifications and the old suite's leftovers.
void Install::FinishUpdate()
{
    for (const auto& [target, backup] : backups_)
        ovfs_remove(backup.c_str());
    backups_.clear();
    if (!update_)
        return;
    // The address belongs to the suite that was replaced and was saved by Prepare. It is used only
    // now, when the replacement can no longer fail.
    if (g_context.deleteNotify && !oldDeleteNotify_.empty())
        g_context.deleteNotify(oldDeleteNotify_.c_str(), g_context.deleteNotifyValue);
    if (!keepData_) {
        for (int kind : {OVMS_FILE_RS1, OVMS_FILE_RS2, OVMS_FILE_RS3}) {
            std::string store = ovms_buildSuiteFileName(kStorageFolder, id_, kind);
            // A record store that cannot be removed is only logged: the new suite is already in
            // place, and there is no way back from here.
            if (FileExists(store) && ovfs_remove(store.c_str()) != 0)
                TraceLog_PrintfA(TRACE_WARN, "ovms_ota_installInternal", __LINE__, false, true,
                                 "old record store %s could not be removed", store.c_str());
        }
        // When the paths are equal, the file there is already the new JAR and must stay. The
        // folder test keeps a path taken from the old header from deleting anything outside the
        // storage.
        if (!oldJarPath_.empty() && oldJarPath_ != jarPath_ && oldJarPath_.rfind(kStorageFolder, 0) == 0)
            ovfs_remove(oldJarPath_.c_str());
    }
}

// Takes back everything a failed install did.
void Install::Undo()
{
    // The order matters: open tables are closed unsaved first, then the new files are deleted, and
    // only then can the backups take their old names again.
    if (jdxOpen_)
        ovms_jdx_fini(0);
    ovms_jdx_reset();
    if (rawOpen_)
        ovms_raw_fini(0);
    ovms_mss_reset();
    for (const std::string& file : written_) {
        if (FileExists(file))
            ovfs_remove(file.c_str());
    }
    for (const auto& [target, backup] : backups_)
        ovfs_rename(backup.c_str(), target.c_str());
    // The files are back; the journal brings back the index as it was, in
    // case its save was under way when the commit failed.
    if (journalOpen_) {
        ovms_journal_recover();
        journalOpen_ = false;
    }
    if (tempJarMade_) {
        // The caller's JAR goes back to its own name; a copy made by the install is simply
        // removed.
        if (sourceMoved_)
            ovfs_rename(tempJar_.c_str(), SourceUri(g_context.jar).c_str());
        else
            ovfs_remove(tempJar_.c_str());
    }
    if (pushChecked_) {
        // Registrations of this install leave the file and the registry;
        // those of the old suite come back.
        int count = ovms_push_query(OVMS_PUSH_QUERY_SUITE, id_, 0, nullptr, nullptr);
        // The registrations are listed before the suite's entries are deleted below, since
        // unregistering needs the prefix and port of each.
        if (count > 0 && count < OVMS_PUSH_ALREADY_REGISTERED) {
            std::vector<OVMS_PushConnection> made(static_cast<size_t>(count));
            if (ovms_push_query(OVMS_PUSH_QUERY_SUITE, id_, 0, nullptr, made.data()) == count) {
                for (const OVMS_PushConnection& r : made)
                    ovms_push_unregister(r.prefix, r.port);
            }
        }
        ovms_push_deleteSuite(id_);
        // Each saved registration returns in two places: the first call puts it back among the
        // suite's connections, the second starts it again with the old class, name and vendor. An
        // index beyond the saved classes passes an empty class.
        for (int i = 0; i < savedPushCount_; ++i) {
            const OVMS_PushConnection& r = savedPush_[i];
            ovms_push_addConnection(r.suiteId, r.midletIndex, r.prefix, r.port, r.filter);
            const std::string cls = r.midletIndex >= 0 && static_cast<size_t>(r.midletIndex) < oldClasses_.size()
                                        ? oldClasses_[r.midletIndex]
                                        : "";
            kjava_push_startConn(r.suiteId, r.midletIndex, r.prefix, r.port, r.filter, cls.c_str(), old_.name,
                                 old_.vendor);
        }
    }
    if (indexTouched_) {
        // The cached page goes unsaved: the index file keeps its content.
        ovms_idx_fini(0);
        // Opened again at once, so that the storage stays usable after a failed install.
        ovms_idx_init();
    }
}

}  // namespace

void ovms_ota_installInternal()
{
    OvcLockGuard lock;
    // Taken after the storage lock and held, like it, until the final callback has returned. A new
    // path that needs both must take them in the same order.
    OvmsInstallLock installing(OvmsInstallLock::Mode::Wait);
    int status;
    int id = -1;
    {
        Install install;
        status = install.Run();
        // Undo needs the object's saved state and so runs inside this scope. The destructor then
        // closes the Kams handles, and the reader files are closed only after that.
        if (status != OVMS_OTA_SUCCESS)
            install.Undo();
        id = install.Id();
    }
    CloseReaderFiles();
    ovms_lastError = status;
    // The function returns nothing: the outcome is in ovms_lastError and in this last call, which
    // is step 10 with the suite id on success, or kind -1 with the status. Its answer is ignored,
    // as there is nothing left to cancel.
    if (status == OVMS_OTA_SUCCESS)
        CallInstall(10, 10, id);
    else
        CallInstall(-1, status, -1);
}

int ovms_ota_dispatchCommand(const VmControlCommand* command)
{
    if (command == nullptr)
        return 0;
    // A result of 1 means that the command named a step and the step ran, not that it succeeded;
    // failures go to the callbacks and ovms_lastError. A null command or an unknown step gives 0
    // and changes nothing.
    switch (command->payload[VM_INSTALL_STEP_AT]) {
    case 1: ovms_ota_checkJADInternal(); return 1;
    case 2: ovms_ota_installInternal(); return 1;
    case 3: ovms_ota_checkJARInternal(); return 1;
    default: return 0;
    }
}
