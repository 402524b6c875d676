// Natives of the FileConnection classes: a connection model per opened file
// URL (its record in a relocatable memory handle), file and directory
// queries and changes, directory listings, input and output streams over
// native buffers, and the file-system roots. The file system is reached
// through the FileConnection porting layer (zv_file_connection.h), whose
// statuses pass through unchanged; the natives add -12 for an operation on
// a record that is not open and -2 for what they cannot allocate.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kFileConnectionModelClass[] = "jp/co/ornix/cldc/io/file/FileConnectionModel";
inline constexpr char kFileConnectionInputClass[] = "jp/co/ornix/cldc/io/file/FileConnectionInputStream";
inline constexpr char kFileConnectionOutputClass[] = "jp/co/ornix/cldc/io/file/FileConnectionOutputStream";
inline constexpr char kFileConnectionEnumerationClass[] = "jp/co/ornix/cldc/io/file/FileConnectionEnumeration";
inline constexpr char kFileConnectionSupportClass[] = "jp/co/ornix/cldc/io/file/FileConnectionSupport";
inline constexpr char kFileSystemRegistryClass[] = "javax/microedition/io/file/FileSystemRegistry";

// A file operation on a connection record that is not open.
inline constexpr int kFileConnectionNotOpen = -12;

const MxNativeEntry* FileConnectionNatives_table(size_t* count);
