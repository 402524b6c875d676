// Whole-file writes of the suite storage that must never leave a half
// written file behind: the content goes to "<uri>.new", is flushed, becomes
// "<uri>.rdy" and only then replaces "<uri>". A process that dies on the
// way leaves either the old file or a complete ".rdy" that the next reader
// puts in place (ovms_file_recover).
#pragma once

enum class OvmsReplaceResult { Ok, OpenFailed, WriteFailed, ReplaceFailed };

OvmsReplaceResult ovms_file_replace(const char* uri, const void* data, int size);
// Completes a replacement that a dead process left half done.
void ovms_file_recover(const char* uri);
// True when ovfs_stat2 finds the URI.
bool ovms_file_exists(const char* uri);
