/*
 * Gathers written bytes in pending_ and hands them to stream_ in a single Write when Flush runs,
 * at the latest from the destructor. Writing never flushes by itself, so pending_ grows until
 * then.
 */
#include "utils/socket_stream.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

namespace {
const char kSource[] = "utils/BufferedOutputStream";
}

// A failed last flush is reported instead of thrown; call Flush beforehand to learn of it.
BufferedOutputStream::~BufferedOutputStream()
{
    try {
        Flush();
    } catch (const CppException& e) {
        ErrorReport report(TRACE_ERROR, "BufferedOutputStream::~BufferedOutputStream", __LINE__, kSource);
        report << "final flush failed, " << e;
    } catch (const std::exception& e) {
        ErrorReport report(TRACE_ERROR, "BufferedOutputStream::~BufferedOutputStream", __LINE__, kSource);
        report << "final flush failed, " << e;
    }
}

int BufferedOutputStream::Write(const void* source, int length)
{
    if (!source || length <= 0)
        return 0;
    pending_.Append(source, length);
    return length;
}

void BufferedOutputStream::WriteByte(int value)
{
    uint8_t b = static_cast<uint8_t>(value);
    pending_.AppendByte(b);
}

void BufferedOutputStream::Flush()
{
    int size = pending_.GetSize();
    if (size == 0)
        return;
    if (stream_.Write(pending_.GetBuffer(), size) != size)
        throw IOException::WithPlainCode(u"write data truncated", IOERR_WRITE_TRUNCATED);
    // Emptied only after a complete write, so a failure keeps the bytes pending.
    pending_.Resize(0);
}
