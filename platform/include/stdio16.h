// The wide C-runtime file functions over device paths. Streams are binary: a
// 't' in the mode is accepted and, as with 'b', no newline translation is
// done. A 'c' in the mode commits: every flush of the stream reaches the
// storage before fflush returns. Other streams flush into the system as
// usual. The streams honour the share modes of files opened with CreateFileW.
#pragma once

#include <windef.h>

#include <cstdio>

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
int _wremove(const WCHAR* path);
int _wrename(const WCHAR* oldname, const WCHAR* newname);
