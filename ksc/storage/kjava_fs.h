// The porting layer's file systems under the suite storage: the Win32 file
// system of the storage roots ("gfs://java") and the read-only file system
// of the ROM extension image ("rom://"), as the ovfs connectors call them.
#pragma once

#include <windows.h>

#include <string>

// ---- Win32 file system and storage roots ----------------------------------

// kjava_fs_open mode bits: access, then disposition (the ovfs open mode).
enum KJavaFsMode : int {
    KJAVA_FS_READ = 0x01,
    KJAVA_FS_WRITE = 0x02,
    KJAVA_FS_READWRITE = 0x04,
    KJAVA_FS_APPEND = 0x08,
    KJAVA_FS_CREATE = 0x10,
    KJAVA_FS_OPEN_ALWAYS = 0x20,
    KJAVA_FS_OPEN_EXISTING = 0x40,
};

struct KJavaFsStat {
    DWORD attributes;  // FILE_ATTRIBUTE_* bits; 0x10 directory
    DWORD size;        // low 32 bits
};
DEVICE_LAYOUT_ASSERT(sizeof(KJavaFsStat) == 8);

struct KJavaFsRootInfo {
    char name[32];        // "java"
    char nativeDir[260];  // storage root with a trailing '\'
};

struct KJavaFsDirListing {
    char (*names)[256];  // count zero-terminated UTF-8 names
    int next;
    int count;
};

int kjava_fs_getRootCount();
int kjava_fs_getRootInfo(int index, KJavaFsRootInfo* info);
int kjava_fs_getSeparator();
HANDLE kjava_fs_open(const char* path, int mode);
int kjava_fs_close(HANDLE file);
int kjava_fs_read(void* buffer, int length, HANDLE file);
int kjava_fs_write(const void* buffer, int length, HANDLE file);
int kjava_fs_flush(HANDLE file);
// 1 when a write or copy failed for want of space since the last call, else
// 0; clears the mark. The last error alone does not say it: the clean-up
// after a failed write sets its own.
int kjava_fs_takeDiskFull();
int kjava_fs_seek(HANDLE file, long offset, int whence);
long kjava_fs_tell(HANDLE file);
int kjava_fs_truncate(HANDLE file, long size);
int kjava_fs_truncateByName(const char* path, long size);
int kjava_fs_fstat(HANDLE file, KJavaFsStat* out);
int kjava_fs_stat(const char* path, KJavaFsStat* out);
int kjava_fs_isDirectoryAttr(DWORD attributes);
int kjava_fs_remove(const char* path);
int kjava_fs_rename(const char* oldPath, const char* newPath);
// As kjava_fs_rename, but an existing newPath is replaced in one step.
int kjava_fs_replace(const char* oldPath, const char* newPath);
int kjava_fs_copy(const char* source, const char* destination, int failIfExists);
int kjava_fs_mkdir(const char* path);
int kjava_fs_rmdir(const char* path);
DWORD kjava_fs_getFreeSpace(const char* path);
KJavaFsDirListing* kjava_fs_openDir(const char* path);
const char* kjava_fs_readDir(KJavaFsDirListing* listing);
int kjava_fs_rewindDir(KJavaFsDirListing* listing);
int kjava_fs_closeDir(KJavaFsDirListing* listing);
int kjava_fs_getLastError();
// "gfs://java/..." to the native path under the current storage root;
// the length written, 0 when the path is not under "gfs://java".
int kjava_fs_toNativePath(const char* path, char out[260]);

void kjava_setSpecialMode(int mode);
int kjava_getSpecialMode();
std::u16string kjava_getStorageRoot(int special);
void kjava_createStorageRoots();

// ---- ROM extension image ---------------------------------------------------

// Errors of kjava_fs_romExtFile_getLastError.
enum KJavaRomError : int {
    KJAVA_ROM_OK = 0,
    KJAVA_ROM_NOT_FOUND = 1,
    KJAVA_ROM_BAD_HANDLE = 4,
    KJAVA_ROM_OUT_OF_RANGE = 5,
    KJAVA_ROM_NO_HANDLE = 6,
    KJAVA_ROM_END_OF_DIR = 9,
    KJAVA_ROM_BAD_ARGUMENT = 21,
};

enum KJavaRomAttributes : BYTE {
    KJAVA_ROM_ATTR_FILE = 8,
    KJAVA_ROM_ATTR_DIRECTORY = 24,
};

struct KJavaRomStat {
    DWORD size;
    DWORD attributes;  // 8 file, 24 directory
    DWORD one;         // always 1
};
DEVICE_LAYOUT_ASSERT(sizeof(KJavaRomStat) == 12);

// The directory entry a listing hands out. Its first fields line up with
// the ovfs directory entry, which the rom connector fills from it.
struct KJavaRomDirEntry {
    BYTE zero;
    BYTE attributes;
    DWORD one;
    DWORD size;
    char* name;  // points into nameStorage, also after a copy is fixed up
    char nameStorage[256];
};

// One node of the built-in ROM table of the rom connector.
struct KJavaRomNode {
    const char* name;
    const BYTE* data;
    DWORD size;
    DWORD parent;
    DWORD firstChild;
    DWORD nextSibling;
    DWORD isDirectory;
};
DEVICE_LAYOUT_ASSERT(sizeof(KJavaRomNode) == 28);

const KJavaRomNode* kjava_fs_getRomNodeTable();

int kjava_fs_romExtFile_init(const WCHAR* imagePath);
int kjava_fs_romExtFile_fini();
int kjava_fs_romExtFile_open(const char* path);
int kjava_fs_romExtFile_close(int handle);
int kjava_fs_romExtFile_read(int handle, void* buffer, int length);
int kjava_fs_romExtFile_seek(int handle, long offset, int whence);
long kjava_fs_romExtFile_tell(int handle);
int kjava_fs_romExtFile_fstat(int handle, KJavaRomStat* out);
int kjava_fs_romExtFile_stat(const char* path, KJavaRomStat* out);
int kjava_fs_romExtFile_openDir(const char* path);
KJavaRomDirEntry* kjava_fs_romExtFile_readDir(int handle);
int kjava_fs_romExtFile_closeDir(int handle);
int kjava_fs_romExtFile_rewindDir(int handle);
const BYTE* kjava_fs_romExtFile_getFileDataPointer(const char* path, DWORD* size);
int kjava_fs_romExtFile_getLastError();
