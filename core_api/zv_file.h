// Record-store files of the running MIDlet suite: the ".rs1", ".rs2" and
// ".rs3" files of each suite in the suite storage, reached through ovfs.
// ".rs1" and ".rs2" are held in a write cache and written back in one piece;
// every suite has a space quota for its record stores and a commit flag that
// the record-management layer sets around its changes.
//
// A handle is the address of the file's slot. Opening a name that is already
// open gives the same handle again and counts the share: the slot goes away
// at the matching number of closes, so no opener is left holding a freed slot.
// Every operation checks that its handle is one of the open slots.
//
// Everything runs on the VM execution thread, from initialize_zv_fs to
// finalize_zv_fs of one MIDlet run.
#pragma once

#include <windows.h>

#include <cstdint>

using ZvFileHandle = intptr_t;

constexpr int ZV_FILE_QUOTA = 1049600;
constexpr int ZV_FILE_ALLOCATION_UNIT = 1024;
// Cached writes collected before the cache is written back on its own.
constexpr int ZV_FILE_WRITES_PER_WRITE_BACK = 1000;

enum ZvFileMode : int {
    ZV_FILE_R = 0,   // the file must exist
    ZV_FILE_W = 1,   // created when missing
    ZV_FILE_RW = 2,  // the file must exist
};

enum ZvFileRmsType : int {
    ZV_FILE_RMS_RS1 = 0,
    ZV_FILE_RMS_RS2 = 1,
    ZV_FILE_RMS_RS3 = 2,
};

enum ZvFileOrigin : int {
    ZV_FILE_SEEK_SET = 0,
    ZV_FILE_SEEK_CUR = 1,
    ZV_FILE_SEEK_END = 2,
};

// Result of a write or truncation outside the suite's commit bracket.
constexpr int ZV_FILE_NOT_COMMITTED = -2;

// Starts a run: the quota of the running suite (the allowance minus the
// sizes of its three files, not below 0).
void initialize_zv_fs();
// Ends a run: every file still open is written back and closed, every slot
// and suite record freed.
void finalize_zv_fs();

// The ovfs name of a record-store file of the suite (type 0/1/2). Without an
// output buffer: its length in UTF-16 units. With one: the name without
// terminator in out (sized by the first call), the suite remembered for the
// commit calls, result 0. -1 on failure.
int ZvFileGetNameBySuite(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength, int type,
                         WCHAR* out);

// The handle, or -1.
ZvFileHandle ZvFileOpen(const WCHAR* name, int nameLength, int mode);
// 0, or -1 for a handle that is not open.
int ZvFileClose(ZvFileHandle handle);
// Bytes read, 0 at the end, -1 on failure.
int ZvFileRead(ZvFileHandle handle, void* buffer, int length);
// 0 after a cached write, the bytes written after a direct write, -1 on
// failure, -2 outside the commit bracket.
int ZvFileWrite(ZvFileHandle handle, const void* buffer, int length);
// The new position, -1 on failure.
int ZvFileSeek(ZvFileHandle handle, int offset, int origin);
// 0, -1 on failure, -2 outside the commit bracket.
int ZvFileTruncate(ZvFileHandle handle, int size);
// 0, or -1 when the quota is short.
int ZvFileReserveSpace(ZvFileHandle handle, int bytes);
void ZvFileReleaseSpace(ZvFileHandle handle, int bytes);
int ZvFileGetAvailableSpace();
void ZvFileBeginCommit(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength);
void ZvFileEndCommit(const WCHAR* vendor, int vendorLength, const WCHAR* suite, int suiteLength);
int ZvFileGetAllocationUnit();
