// ovfs: the small virtual file system under the suite storage. Files are
// named by URIs "scheme:rest"; the "gfs" connector serves the storage roots
// ("gfs://java/..."), the "rom" connector the preinstalled content
// ("rom://midlet/..."). Failures return -1 (or null) and leave the reason
// for ovfs_getLastError.
#pragma once

#include <windows.h>

#include <cstddef>

enum OvfsError : int {
    OVFS_OK = 0,
    OVFS_ERR_BAD_PATH = 1,
    OVFS_ERR_NO_HANDLE = 2,
    OVFS_ERR_UNKNOWN_SCHEME = 3,
    OVFS_ERR_BAD_HANDLE = 4,
    OVFS_ERR_OUT_OF_RANGE = 5,
    OVFS_ERR_NO_CONNECTOR_HANDLE = 6,
    OVFS_ERR_NOT_DIRECTORY = 8,
    OVFS_ERR_END_OF_DIR = 9,
    OVFS_ERR_ALREADY_EXISTS = 16,
    OVFS_ERR_UNSUPPORTED = 17,
    OVFS_ERR_ACCESS_DENIED = 18,
    OVFS_ERR_INVALID_HANDLE = 19,
    OVFS_ERR_INVALID_ARGUMENT = 21,
    OVFS_ERR_NO_MEMORY = 22,
    OVFS_ERR_OTHER = 255,
};

enum OvfsAccess : unsigned char {
    OVFS_ACCESS_READ = 1,
    OVFS_ACCESS_WRITE = 2,
    OVFS_ACCESS_READWRITE = 4,
    OVFS_ACCESS_READWRITE2 = 8,
};

enum OvfsDisposition : unsigned char {
    OVFS_CREATE = 16,       // an existing file is truncated
    OVFS_OPEN_ALWAYS = 32,  // open or create
    OVFS_OPEN_EXISTING = 64,
};

struct OVFS_Mode {
    unsigned char access;
    unsigned char disposition;
};
static_assert(sizeof(OVFS_Mode) == 2);

struct OVFS_Stat {
    DWORD size;
    DWORD type;
    DWORD attributes;  // 0x10 directory (gfs and built-in rom entries)
};
DEVICE_LAYOUT_ASSERT(sizeof(OVFS_Stat) == 12);

struct OVFS_DirEntry {
    unsigned char volume;  // 1 for an entry of the gfs root list
    unsigned char reserved;
    DWORD attributes;
    DWORD size;
    const char* name;
};
DEVICE_LAYOUT_ASSERT(offsetof(OVFS_DirEntry, attributes) == 4 && offsetof(OVFS_DirEntry, size) == 8 &&
                     offsetof(OVFS_DirEntry, name) == 12 && sizeof(OVFS_DirEntry) == 16);

// Operation slots of a connector, in their fixed order.
struct OVFS_Operations {
    int (*open)(const char* rest, const OVFS_Mode* mode);
    int (*close)(int handle);
    int (*read)(int handle, void* buffer, int size);
    int (*write)(int handle, const void* buffer, int size);
    int (*seek)(int handle, long offset, int whence);
    long (*tell)(int handle);
    int (*flush)(int handle);
    int (*fstat)(int handle, OVFS_Stat* out);
    int (*truncate)(int handle, long size);
    void* reserved;
    int (*remove)(const char* rest);
    int (*rename)(const char* oldRest, const char* newRest);
    long (*freeSpace)(const char* rest);
    int (*stat)(const char* rest, OVFS_Stat* out);
    int (*mkdir)(const char* rest);
    int (*rmdir)(const char* rest);
    int (*truncateByName)(const char* rest, long size);
    int (*openDir)(const char* rest);
    OVFS_DirEntry* (*readDir)(int handle);
    int (*closeDir)(int handle);
    int (*rewindDir)(int handle);
    int (*copy)(const char* sourceRest, const char* destinationRest, int failIfExists);
    void (*finish)();
    int (*lastError)();
};
static_assert(sizeof(OVFS_Operations) == 24 * sizeof(void*));

struct OVFS_Connector {
    char displayName[32];
    char scheme[12];
    OVFS_Operations ops;
};

int ovfs_init();
int ovfs_fini();
int ovfs_open(const char* uri, const OVFS_Mode* mode);
int ovfs_close(int handle);
int ovfs_read(int handle, void* buffer, int size);
int ovfs_write(int handle, const void* buffer, int size);
int ovfs_seek(int handle, long offset, int whence);
long ovfs_tell(int handle);
int ovfs_truncate(int handle, long size);
int ovfs_stat(int handle, OVFS_Stat* out);
// Pushes a file's written data to the device, so that a file about to
// replace another is complete on disk first.
int ovfs_flush(int handle);
int ovfs_remove(const char* uri);
long ovfs_getFreeSpace(const char* uri);
int ovfs_stat2(const char* uri, OVFS_Stat* out);
int ovfs_rename(const char* oldUri, const char* newUri);
int ovfs_getLastError();
const BYTE* ovfs_rom_getFileDataPointer(const char* uri, DWORD* size);
int ovfs_rom_removeMemoryFile(const char* name);

// Connector registration (ovfs_gfs.cpp, ovfs_rom.cpp); 0 on success.
int ovfs_gfs_register(OVFS_Connector* connector);
int ovfs_rom_register(OVFS_Connector* connector);
