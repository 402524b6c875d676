#include "utils/trace_log.h"

#include "utils/file_stream.h"
#include "utils/file_util.h"
#include "utils/ref_static_wstring.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"

#include <strsafe.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

constexpr int kBufferUnits = 256;
constexpr int kDebugPiece = 240;

struct TraceState {
    // Serialises the bounded writers, which share the three buffers below.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    char narrowFormat[kBufferUnits] = {};
    WCHAR message[kBufferUnits] = {};
    WCHAR line[kBufferUnits] = {};
    // Never destroyed, so that tracing from other static destructors stays safe.
    FileOutputStream* file = new FileOutputStream();
    std::atomic<bool> autoFlush{false};
};

TraceState& State()
{
    static TraceState* state = new TraceState();
    return *state;
}

// Set while this thread writes to the trace file, so that a failing write
// whose own report comes back here does not recurse.
thread_local bool t_inFileWrite = false;

const char* LevelTag(int level)
{
    switch (level) {
    case TRACE_ERROR: return "[ERROR]";
    case TRACE_WARN: return "[WARN]";
    case TRACE_INFO: return "[INFO]";
    default: return "";
    }
}

int TerminatedLength(const WCHAR* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

bool IsHighSurrogate(WCHAR c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// The length (2 to 4) and code point of the UTF-8 sequence that starts with
// the byte lead >= 0x80 at p; 0 when the bytes there form none, minus the
// bytes present when the text ends inside a sequence valid so far.
int SequenceAt(const unsigned char* p, int left, char32_t* code)
{
    const unsigned char lead = p[0];
    // Each row: the lead bytes, the sequence's length, the range of its
    // second byte (which keeps out overlong forms, surrogates and values
    // above U+10FFFF).
    static const struct {
        unsigned char first, last, length, low, high;
    } kRows[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    for (const auto& row : kRows) {
        if (lead < row.first || lead > row.last)
            continue;
        char32_t value = lead & (0x7F >> row.length);
        for (int i = 1; i < row.length; ++i) {
            if (i >= left)
                return -i;
            const unsigned char low = i == 1 ? row.low : 0x80;
            const unsigned char high = i == 1 ? row.high : 0xBF;
            if (p[i] < low || p[i] > high)
                return 0;
            value = (value << 6) | (p[i] & 0x3F);
        }
        *code = value;
        return row.length;
    }
    return 0;
}

// Narrow text is UTF-8: each character becomes its UTF-16 units. A byte that
// starts no valid sequence is taken as the Latin-1 character of its value,
// so that Latin-1 text reads right and no byte is lost. When the text was
// cut at its end, a character the cut left incomplete is dropped. Writes at
// most `count` units to out and answers their number.
int WidenUtf8(const char* text, int count, bool cut, WCHAR* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    int units = 0;
    for (int i = 0; i < count;) {
        char32_t code = p[i];
        const int length = p[i] < 0x80 ? 1 : SequenceAt(p + i, count - i, &code);
        if (length < 0 && cut)
            break;
        if (length <= 0) {
            out[units++] = p[i++];
            continue;
        }
        if (code >= 0x10000) {
            out[units++] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
            out[units++] = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
        } else {
            out[units++] = static_cast<WCHAR>(code);
        }
        i += length;
    }
    return units;
}

void AppendWidened(std::u16string& out, const std::string& text)
{
    std::u16string wide(text.size(), u'\0');
    wide.resize(static_cast<size_t>(WidenUtf8(text.data(), static_cast<int>(text.size()), false, wide.data())));
    out += wide;
}

// A text cut at `length` units keeps no half of a surrogate pair.
int WholeCharacters(const WCHAR* text, int length)
{
    return length > 0 && IsHighSurrogate(text[length - 1]) ? length - 1 : length;
}

// Steps 3 to 6 of a bounded line: tag, function and message into the line
// buffer, cut so that the tail always fits.
void ComposeBounded(TraceState& s, int level, const char* function, bool newline)
{
    RefStaticWString line(s.line, kBufferUnits, 0);
    const char* tag = LevelTag(level);
    line.AppendNarrowBounded(tag, static_cast<int>(std::strlen(tag)));
    if (function) {
        if (line.GetLength() < kBufferUnits)
            line.AppendNarrowBounded("[", 1);
        line.AppendNarrowBounded(function, static_cast<int>(std::strlen(function)));
        if (line.GetLength() < kBufferUnits)
            line.AppendNarrowBounded("]", 1);
    }
    line.AppendBounded(s.message, TerminatedLength(s.message));
    static const WCHAR kNewlineTail[] = {u'\n', 0};
    static const WCHAR kTail[] = {0};
    const WCHAR* tail = newline ? kNewlineTail : kTail;
    int tailSize = newline ? 2 : 1;
    if (line.GetLength() + tailSize > kBufferUnits)
        line.SetLength(WholeCharacters(s.line, kBufferUnits - tailSize));
    line.AppendBounded(tail, tailSize);
}

void WriteBounded(int level, const char* function, bool newline, const char* narrowFormat, const WCHAR* wideFormat,
                  va_list args)
{
    TraceState& s = State();
    WaitForSingleObject(s.mutex, INFINITE);
    if (narrowFormat) {
        const bool cut = StringCchVPrintfA(s.narrowFormat, kBufferUnits, narrowFormat, args) ==
                         STRSAFE_E_INSUFFICIENT_BUFFER;
        s.message[WidenUtf8(s.narrowFormat, static_cast<int>(std::strlen(s.narrowFormat)), cut, s.message)] = 0;
    } else if (StringCchVPrintfW(s.message, kBufferUnits, wideFormat, args) == STRSAFE_E_INSUFFICIENT_BUFFER) {
        s.message[WholeCharacters(s.message, TerminatedLength(s.message))] = 0;
    }
    ComposeBounded(s, level, function, newline);
    OutputDebugStringW(s.line);
    TraceLog_Write(s.line);
    ReleaseMutex(s.mutex);
    if (level == TRACE_ERROR)
        TraceLog_Flush();
}

void WriteUnbounded(int level, const char* function, bool newline, const std::u16string& message)
{
    std::u16string line;
    AppendWidened(line, LevelTag(level));
    if (function) {
        line += u"[";
        AppendWidened(line, function);
        line += u"]";
    }
    line += message;
    if (newline)
        line += u"\n";
    TraceLog_OutputDebugString(line.c_str(), static_cast<int>(line.size()));
    if (level == TRACE_ERROR)
        TraceLog_Flush();
}

}  // namespace

void TraceLog_PrintfA(int level, const char* function, int line, bool unbounded, bool newline, const char* format,
                      ...)
{
    if (!format)
        format = "";
    va_list args;
    va_start(args, format);
    try {
        if (unbounded) {
            std::string narrow;
            StringUtil::VFormatA(narrow, format, args);
            std::u16string message;
            AppendWidened(message, narrow);
            WriteUnbounded(level, function, newline, message);
        } else {
            WriteBounded(level, function, newline, format, nullptr, args);
        }
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being ended in the mutex wait must go on unwinding
    } catch (...) {
        // Tracing never throws into its caller.
    }
    va_end(args);
}

void TraceLog_PrintfW(int level, const char* function, int line, bool unbounded, bool newline, const WCHAR* format,
                      ...)
{
    if (!format)
        format = u"";
    va_list args;
    va_start(args, format);
    try {
        if (unbounded) {
            std::u16string message;
            StringUtil::VFormatW(message, format, args);
            WriteUnbounded(level, function, newline, message);
        } else {
            WriteBounded(level, function, newline, nullptr, format, args);
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    va_end(args);
}

void TraceLog_OutputDebugString(const WCHAR* text, int length)
{
    if (!text)
        return;
    TraceLog_Write(text);
    if (length < kDebugPiece) {
        OutputDebugStringW(text);
        return;
    }
    WCHAR piece[kDebugPiece + 4];
    for (int start = 0, n = 0; start < length; start += n) {
        n = length - start <= kDebugPiece ? length - start : WholeCharacters(text + start, kDebugPiece);
        std::memcpy(piece, text + start, static_cast<size_t>(n) * sizeof(WCHAR));
        piece[n] = 0;
        OutputDebugStringW(piece);
    }
}

void TraceLog_Write(const WCHAR* text)
{
    TraceState& s = State();
    if (!text || t_inFileWrite || !s.file->IsOpen())
        return;
    t_inFileWrite = true;
    try {
        s.file->Write(text, TerminatedLength(text) * static_cast<int>(sizeof(WCHAR)));
        if (s.autoFlush)
            s.file->Flush();
    } catch (abi::__forced_unwind&) {
        t_inFileWrite = false;
        throw;
    } catch (...) {
        // The file stream has reported the failure itself (to the debugger,
        // since this thread is inside a file write).
    }
    t_inFileWrite = false;
}

void TraceLog_Flush()
{
    TraceState& s = State();
    if (t_inFileWrite || !s.file->IsOpen())
        return;
    t_inFileWrite = true;
    s.file->Flush();
    t_inFileWrite = false;
}

bool TraceLog_Init(const WCHAR* fileName, bool truncate)
{
    TraceState& s = State();
    if (s.file->IsOpen())
        return true;
    if (RegUtil::GetSettingDword(SettingName::kTraceLog) != 1)
        return false;

    std::u16string directory;
    GetMoltraRegString(directory, SettingName::kMoltraDir);
    std::u16string path = directory + u"\\" + (fileName ? fileName : u"");
    bool existed = PathUtil::CheckFileExistence(path);

    static const uint8_t kByteOrderMark[] = {0xFF, 0xFE};
    t_inFileWrite = true;
    bool opened = false;
    try {
        opened = s.file->Create(path, OPEN_ALWAYS);
        if (opened) {
            if (!existed) {
                s.file->Write(kByteOrderMark, 2);
            } else if (truncate) {
                s.file->Resize(0);
                s.file->Write(kByteOrderMark, 2);
            } else {
                int end = s.file->Seek(0, FILE_END);
                t_inFileWrite = false;
                TraceLog_PrintfA(TRACE_INFO, "TraceLog_Init", __LINE__, false, true, "Appending file, filePos=%d",
                                 end);
            }
        }
    } catch (...) {
        s.file->Close();
        opened = false;
    }
    t_inFileWrite = false;
    return opened;
}

void TraceLog_Close()
{
    State().file->Close();
}

void TraceLog_SetAutoFlush(bool autoFlush)
{
    State().autoFlush = autoFlush;
}
