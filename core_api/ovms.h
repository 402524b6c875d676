// ovms: the suite storage. The suite index "gfs://java/suites.idx", the
// categories "gfs://java/category.dat" and each suite's own files (MIDlet
// table ".jdx", security settings ".mss", resources ".raw", the JAR), all
// little-endian, read and written field by field through ovfs.
#pragma once

#include <windows.h>

#include <cstddef>

constexpr int OVMS_TRANSIENT_SUITE_ID = 65535;
constexpr int OVMS_MAX_MIDLETS = 10;

// The suite index's file: a header, then whole pages of entries; the
// header's page count is a little-endian half word at OVMS_IDX_PAGE_COUNT_AT.
constexpr int OVMS_IDX_HEADER_SIZE = 256;
constexpr int OVMS_IDX_ENTRY_SIZE = 256;
constexpr int OVMS_IDX_ENTRIES_PER_PAGE = 15;
constexpr int OVMS_IDX_PAGE_SIZE = OVMS_IDX_ENTRY_SIZE * OVMS_IDX_ENTRIES_PER_PAGE;
constexpr int OVMS_IDX_PAGE_COUNT_AT = 10;

// ovms_lastError values.
enum OvmsError : int {
    OVMS_ERR_NOT_FOUND = 3,
    OVMS_ERR_NO_ATTRIBUTE = 6,
    OVMS_ERR_NOT_IN_USE = 8,
    OVMS_ERR_IO = 256,
};

extern int ovms_lastError;

// The suite record; also the layout of the registry value
// "RunningMIDletSuiteInfo" that the manager reads.
struct OVMS_SuiteInfo {
    int suiteId;
    char name[64];
    char vendor[64];
    char version[16];
    char folder[64];  // URI prefix of the suite's own files
    int domainId;
    int category;
    int romFlag;
    int furtherFlag;
    DWORD jarSize;
    int midletCount;
    int preinstalledOrigin;
};
DEVICE_LAYOUT_ASSERT(offsetof(OVMS_SuiteInfo, name) == 4 && offsetof(OVMS_SuiteInfo, vendor) == 68 &&
                     offsetof(OVMS_SuiteInfo, version) == 132 && offsetof(OVMS_SuiteInfo, folder) == 148 &&
                     offsetof(OVMS_SuiteInfo, domainId) == 212 && offsetof(OVMS_SuiteInfo, category) == 216 &&
                     offsetof(OVMS_SuiteInfo, romFlag) == 220 && offsetof(OVMS_SuiteInfo, furtherFlag) == 224 &&
                     offsetof(OVMS_SuiteInfo, jarSize) == 228 && offsetof(OVMS_SuiteInfo, midletCount) == 232 &&
                     offsetof(OVMS_SuiteInfo, preinstalledOrigin) == 236);
DEVICE_LAYOUT_ASSERT(sizeof(OVMS_SuiteInfo) == 240);

struct OVMS_Attribute {
    char name[64];
    char value[4096];
};

struct OVMS_CategoryInfo {
    int index;
    char name[64];
    int fixed;  // 1 for the indexes below 3
};
static_assert(sizeof(OVMS_CategoryInfo) == 72);

struct OVMS_JdxHeader {
    char jarPath[64];
    char jadUrl[256];
    char text[4];
    DWORD descriptorSize;
    DWORD jarSize;
    DWORD midletCount;
    DWORD versionMajor;
    DWORD versionMinor;
    DWORD versionMicro;
};

// In memory name, icon, class; on disk class, name, icon.
struct OVMS_MidletInfo {
    char name[64];
    char icon[64];
    char className[256];
};
static_assert(sizeof(OVMS_MidletInfo) == 384);

// ---- Field codec -------------------------------------------------------------

enum OvmsFieldType : int {
    OVMS_FIELD_BOOLEAN = 0,
    OVMS_FIELD_BYTE = 1,
    OVMS_FIELD_HALF = 2,
    OVMS_FIELD_WORD = 3,
    OVMS_FIELD_RAW = 4,
};

// The offset after the field, -1 when it does not lie inside the buffer,
// -2 for an unknown type.
int ovms_buf_readField(const void* buffer, int bufferSize, int offset, int type, void* destination, int len);
int ovms_buf_writeField(void* buffer, int bufferSize, int offset, int type, const void* source, int len);

// ---- File names --------------------------------------------------------------

enum OvmsFileKind : int {
    OVMS_FILE_INDEX = 1,
    OVMS_FILE_CATEGORY = 2,
    OVMS_FILE_JDX = 3,
    OVMS_FILE_JAR = 4,
    OVMS_FILE_RAW = 5,
    OVMS_FILE_MSS = 6,
    OVMS_FILE_RS1 = 7,
    OVMS_FILE_RS2 = 8,
    OVMS_FILE_RS3 = 9,
    OVMS_FILE_FOLDER = 10,
};

extern const char OVMS_INDEX_URI[];
extern const char OVMS_CATEGORY_URI[];

const char* ovms_getSuiteFileName(int suiteId, int kind);
const char* ovms_buildSuiteFileName(const char* prefix, int suiteId, int kind);
const char* ovms_getTempFileName(int suiteId, int kind);

// ---- MIDlet table --------------------------------------------------------------

int ovms_jdx_init(int suiteId);
int ovms_jdx_fini(int save);
int ovms_jdx_readHeader(OVMS_JdxHeader* out);
int ovms_jdx_writeHeader(const OVMS_JdxHeader* header);
int ovms_jdx_readMidlet(int index, OVMS_MidletInfo* out);
int ovms_jdx_writeMidlet(int index, const OVMS_MidletInfo* midlet);
int ovms_getMidletInfo(int suiteId, int index, OVMS_MidletInfo* out);

// ---- Security settings ---------------------------------------------------------

int ovms_mss_init(int suiteId);
int ovms_mss_fini(int save);
int ovms_mss_setDomain(int domainId, int permissionCount);
int ovms_mss_getDomain(int* domainId, int* permissionCount);
int ovms_mss_setPermissionValues(const DWORD* values);
int ovms_mss_getPermissionValues(DWORD* values);
int ovms_mss_setPermissionValue(int index, DWORD value);

// ---- Resource file -------------------------------------------------------------

int ovms_raw_init(int suiteId, int entryCount, const DWORD* entrySizes);
int ovms_raw_updateEntry(int index, const char* name, const void* content, const void* extra, int extraLength);
int ovms_raw_fini(int commit);
int ovms_raw_loadEntryInfo(int suiteId, int index);
int ovms_raw_getEntrySize(int suiteId, int index);
int ovms_raw_getEntryContent(int suiteId, int index, void* buffer, int bufferSize);

// ---- Descriptor text search ----------------------------------------------------

// Position of the key, or -1.
int ovms_jad_findKey(const char* text, const char* key, int textLength);
int ovms_jad_getValue(const char* text, int textLength, const char* key, char* out, int outSize, int trim);

// ---- Suite index ---------------------------------------------------------------

int ovms_getSuiteInfo(int suiteId, OVMS_SuiteInfo* out);
int ovms_getSuiteCount(int category);
int ovms_getSuiteList(int category, OVMS_SuiteInfo* rows, int sortKey);
int ovms_findSuite(const char* name, const char* vendor);
int ovms_ab_getMIDletSuiteAttributeByName(int suiteId, const char* name, OVMS_Attribute* out);
int ovms_ab_getMIDletSuiteAttributeById(int suiteId, int attributeId, OVMS_Attribute* out);

int ovms_idx_init();
int ovms_idx_fini(int save);
int ovms_idx_loadPage(int page);
int ovms_idx_savePage();
int ovms_idx_getSuiteInfo(int suiteId, OVMS_SuiteInfo* out);
int ovms_idx_findSuite(const char* name, const char* vendor);
int ovms_idx_getSuiteCount(int category);
// Writes at most capacity rows (the caller's array) and returns their number.
int ovms_idx_listSuites(OVMS_SuiteInfo* rows, int category, int capacity);
int ovms_idx_addSuite(const OVMS_SuiteInfo* record, int* suiteId);
int ovms_idx_updateSuite(const OVMS_SuiteInfo* record, int suiteId);
int ovms_idx_deleteSuite(int suiteId);
int ovms_idx_decodeEntry(int slot, OVMS_SuiteInfo* out);
int ovms_idx_encodeEntry(int slot, const OVMS_SuiteInfo* record);

// ---- Categories ----------------------------------------------------------------

int ovms_cat_init();
int ovms_cat_save();
int ovms_cat_getCount();
int ovms_cat_list(OVMS_CategoryInfo* rows);
int ovms_getCategoryCount();
int ovms_getCategoryList(OVMS_CategoryInfo* rows);

// ---- Storage start and end -----------------------------------------------------

int ovms_init();
int ovms_fini();
