// Names of the storage files: fixed names, per-suite names after the suite
// id, and the temporary names of files being built.

#include "ovms.h"

#include "ovc_lock.h"

#include <cstdio>
#include <cstring>

const char OVMS_INDEX_URI[] = "gfs://java/suites.idx";
const char OVMS_CATEGORY_URI[] = "gfs://java/category.dat";

namespace {

// The writable folder of the storage. Files with no choice of place (security, record and
// temporary files) are built on it directly, without a look at the index.
const char kGfsFolder[] = "gfs://java/";
const char kRomFolder[] = "rom://midlet/";

// Shared by every name builder; the next call overwrites it.
char g_name[256];

// Gives nullptr for a kind that has no per-suite file, so the builder can answer it with an empty
// name.
const char* Extension(int kind)
{
    switch (kind) {
    case OVMS_FILE_JDX: return ".jdx";
    case OVMS_FILE_JAR: return ".jar";
    case OVMS_FILE_RAW: return ".raw";
    case OVMS_FILE_MSS: return ".mss";
    case OVMS_FILE_RS1: return ".rs1";
    case OVMS_FILE_RS2: return ".rs2";
    case OVMS_FILE_RS3: return ".rs3";
    default: return nullptr;
    }
}

// The text must not be g_name itself, since snprintf may not read from the buffer it fills;
// callers pass constants or locals.
const char* Set(const char* text)
{
    std::snprintf(g_name, sizeof(g_name), "%s", text);
    return g_name;
}

}  // namespace

const char* ovms_buildSuiteFileName(const char* prefix, int suiteId, int kind)
{
    OvcLockGuard lock;
    if (kind == OVMS_FILE_INDEX)
        return Set(OVMS_INDEX_URI);
    if (kind == OVMS_FILE_CATEGORY)
        return Set(OVMS_CATEGORY_URI);
    const char* ext = Extension(kind);
    if (!ext)
        return Set("");
    std::snprintf(g_name, sizeof(g_name), "%s%d%s", prefix ? prefix : "", suiteId, ext);
    return g_name;
}

// The kind goes in as its number, so the temporary files of one suite do not collide.
const char* ovms_getTempFileName(int suiteId, int kind)
{
    OvcLockGuard lock;
    std::snprintf(g_name, sizeof(g_name), "%s%d_%d.tmp", kGfsFolder, suiteId, kind);
    return g_name;
}

const char* ovms_getSuiteFileName(int suiteId, int kind)
{
    OvcLockGuard lock;
    switch (kind) {
    case OVMS_FILE_INDEX:
    case OVMS_FILE_CATEGORY: return ovms_buildSuiteFileName(nullptr, suiteId, kind);
    case OVMS_FILE_MSS:
    case OVMS_FILE_RS1:
    case OVMS_FILE_RS2:
    case OVMS_FILE_RS3: return ovms_buildSuiteFileName(kGfsFolder, suiteId, kind);
    case OVMS_FILE_JAR: {
        // The jar's place is stored in the MIDlet table. Loading that table builds the ".jdx" name
        // in g_name, so the path is kept in a local and set last. It stays empty when the table
        // cannot be read.
        OVMS_JdxHeader header;
        char path[sizeof(header.jarPath)] = {};
        if (ovms_jdx_init(suiteId) == 0 && ovms_jdx_readHeader(&header) == 0)
            std::memcpy(path, header.jarPath, sizeof(path));
        // This drops the cached table, so a caller that still needs it has to run ovms_jdx_init
        // again.
        ovms_jdx_fini(0);
        return Set(path);
    }
    case OVMS_FILE_JDX:
    case OVMS_FILE_RAW:
    case OVMS_FILE_FOLDER: break;
    default: return Set("");
    }
    char folder[64];
    // The transient suite is placed without an index lookup, which would fail if it has no entry.
    if (suiteId == OVMS_TRANSIENT_SUITE_ID) {
        std::snprintf(folder, sizeof(folder), "%s", kGfsFolder);
    } else {
        OVMS_SuiteInfo info;
        if (ovms_idx_getSuiteInfo(suiteId, &info) != 0)
            return Set("");
        // For a ROM suite the folder stored in its entry is ignored.
        std::snprintf(folder, sizeof(folder), "%s", info.romFlag == 1 ? kRomFolder : info.folder);
    }
    if (kind == OVMS_FILE_FOLDER)
        return Set(folder);
    return ovms_buildSuiteFileName(folder, suiteId, kind);
}
