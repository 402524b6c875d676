// FileConnection for MIDlets: the porting layer under the FileConnection
// natives. One root, "root1", stands for the user's "\My Documents"; every
// operation refuses a path outside it (under "\WINDOWS\" among them), one
// with a ".." component and one with a control character, and the root
// itself cannot be removed or renamed.
// The operations answer the natives' questions on files and directories,
// change attributes, create, delete, rename and truncate, list directories,
// measure files, directories and the volume, and keep a table of open
// streams (a stream's index is its handle).
//
// Every operation returns 0 or one of the negative DEV_FC_ codes below.
// 64-bit values cross as two 32-bit words, high word first. VM execution
// thread only; nothing here is guarded.
#pragma once

#include <windows.h>

#include <cstdint>

enum : int {
    DEV_FC_OK = 0,
    DEV_FC_MISSING = -2,        // no connection or path; no stream slot
    DEV_FC_NO_ACCESS = -4,      // outside the root, or a read-only entry (or the root) to change
    DEV_FC_WRONG_MODE = -5,     // the connection's mode forbids the operation
    DEV_FC_INVALID_NAME = -6,   // a character, component or target that is not allowed
    DEV_FC_IO_ERROR = -7,       // the platform refused; an unknown stream
    DEV_FC_END_OF_STREAM = -8,  // nothing left to read
    DEV_FC_NOT_REMOVED = -10,   // a directory that could not be removed
    DEV_FC_NOT_FOUND = -11,     // no such entry, or not of the connection's kind
    DEV_FC_EXISTS = -13,        // the entry to create, or the rename target, exists
};

// Access modes of a connection.
enum : int32_t { DEV_FC_MODE_READ = 1, DEV_FC_MODE_WRITE = 2, DEV_FC_MODE_READ_WRITE = 3 };

// The natives' connection record (eight words). The operations read the path,
// the directory flag and the mode; the URL, the further word and the open
// flag belong to the natives.
struct DevFileConnectionRecord {
    WCHAR* url;
    int32_t urlLength;  // -1 when none
    WCHAR* path;        // "root1/..." as in the file URL, without scheme and host
    int32_t pathLength;
    int32_t isDirectory;  // 1 when the connection names a directory
    int32_t mode;         // DEV_FC_MODE_
    int32_t reserved;     // -1 at creation; passed through unchanged
    int32_t open;         // 1 after a successful open
};
DEVICE_LAYOUT_ASSERT(sizeof(DevFileConnectionRecord) == 32);

// A UTF-16 text as the natives hand it over: {characters, length}.
struct DevFileConnectionText {
    WCHAR* chars;
    int32_t length;
};
DEVICE_LAYOUT_ASSERT(sizeof(DevFileConnectionText) == 8);

// The one root, as listed ("root1/").
constexpr WCHAR DEV_FC_ROOT_NAME[] = u"root1";

int DevFileConnectionInitialize();
int DevFileConnectionFinalize();
// Adds "root1/" to the string list (KmStringListAdd's result).
int DevFileConnectionListRoots(void* list);
// Validates the connection's path for its mode; when the entry exists,
// *isDirectory tells its kind. A missing entry is -11 only when mustExist.
int DevFileConnectionOpenConnection(const DevFileConnectionRecord* connection, int mustExist, int32_t* isDirectory);

// Questions: *answer is 1 or 0.
int DevFileConnectionExists(const DevFileConnectionRecord* connection, int32_t* answer);
int DevFileConnectionCanWrite(const DevFileConnectionRecord* connection, int32_t* answer);
int DevFileConnectionIsHidden(const DevFileConnectionRecord* connection, int32_t* answer);
int DevFileConnectionIsDirectory(const DevFileConnectionRecord* connection, int32_t* answer);
// Milliseconds since 1970-01-01, out[0] high and out[1] low word.
int DevFileConnectionLastModified(const DevFileConnectionRecord* connection, int32_t out[2]);
int DevFileConnectionFileSize(const DevFileConnectionRecord* connection, int32_t out[2]);
// The sum of the sizes of the directory's files (and of its subdirectories'
// when includeSubdirectories); -7 for a tree deeper than the device can name.
int DevFileConnectionDirectorySize(const DevFileConnectionRecord* connection, int includeSubdirectories,
                                   int32_t out[2]);
// Of the volume that holds the path: {total, available to the caller, used},
// each as high and low word.
int DevFileConnectionGetVolumeSize(const DevFileConnectionRecord* connection, int32_t out[6]);

// Changes.
int DevFileConnectionSetHidden(const DevFileConnectionRecord* connection, int hidden);
int DevFileConnectionSetReadable(const DevFileConnectionRecord* connection, int readable);
int DevFileConnectionSetWritable(const DevFileConnectionRecord* connection, int writable);
int DevFileConnectionCreateFile(const DevFileConnectionRecord* connection);
int DevFileConnectionMkdir(const DevFileConnectionRecord* connection);
// Shortens the file; a size above the current one leaves it as it is.
int DevFileConnectionTruncateFile(const DevFileConnectionRecord* connection, int32_t sizeHigh, int32_t sizeLow);
int DevFileConnectionDeleteDirectory(const DevFileConnectionRecord* connection);
int DevFileConnectionDeleteFile(const DevFileConnectionRecord* connection);
// Moves the entry to the target's path, which must be a valid path under the
// root as an open would check it.
int DevFileConnectionRename(const DevFileConnectionRecord* connection, const DevFileConnectionRecord* target);

// Adds the names of the directory's entries that match the filter ("*",
// "*.png", ...) to the string list, a "/" after each directory name. Names
// beginning with "." are skipped, and hidden entries unless asked for. The
// first failing add ends the listing with its result. A file has no
// listing (-11).
int DevFileConnectionList(const DevFileConnectionRecord* connection, const DevFileConnectionText* filter,
                          int includeHidden, void* list);

// Streams. Open operations give the stream's index; at most 32 are open at
// once (-2 beyond).
int DevFileConnectionOpenInputStream(const DevFileConnectionRecord* connection, int32_t* stream, int32_t* word);
// Empties the file.
int DevFileConnectionOpenOutputStream(const DevFileConnectionRecord* connection, int32_t* stream);
// Keeps the contents and positions at the offset, or at the end when the
// file is shorter.
int DevFileConnectionOpenOutputStreamAt(const DevFileConnectionRecord* connection, int32_t offsetHigh,
                                        int32_t offsetLow, int32_t* stream);
// Up to *length bytes; *length becomes the count read. -8 with 0 at the end.
int DevFileConnectionRead(int32_t stream, void* buffer, int32_t* length);
// Skips up to count[0..1] bytes; count becomes the number skipped.
int DevFileConnectionSkip(int32_t stream, int32_t count[2]);
// Writes *length bytes; *length becomes the count written (-7 when short).
int DevFileConnectionWrite(int32_t stream, const void* buffer, int32_t* length);
// Output streams commit: a flush reaches the storage.
int DevFileConnectionFlush(int32_t stream);
// Bytes from the position to the end of the file.
int DevFileConnectionAvailable(int32_t stream, int32_t* count);
int DevFileConnectionCloseStream(int32_t stream);
// Closes every stream still open: the end of a run, whose reset of the VM's
// data would otherwise lose them open.
void DevFileConnectionCloseStreams();
// Frees the VM native memory that the holder's first word points to (null
// does nothing) and clears the word.
int DevFileConnectionFreeBuffer(void* holder);
