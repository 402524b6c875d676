// File attributes Linux has no place for (read-only, hidden, system, archive,
// temporary), kept in a side store in the device root (attributes.db), keyed
// by the entry's host path relative to fs/. Entries without a stored value
// have the default: FILE_ATTRIBUTE_ARCHIVE for files, none for folders.
#pragma once

#include <windef.h>

#include <string>
#include <string_view>

namespace platform::file::attributes {

// The stored flags of an entry, or defaultValue when none are stored.
DWORD Get(std::string_view key, DWORD defaultValue);
// Stores flags (FILE_ATTRIBUTE_NORMAL alone means "none set").
DWORD Set(std::string_view key, DWORD flags);
// Forgets the entry and everything below it (deleted, or newly created).
void Remove(std::string_view key);
// The entry and everything below it now live at another key.
void Move(std::string_view from, std::string_view to);

}  // namespace platform::file::attributes
