// Natives of the Shift_JIS reader and writer classes. The Java side keeps
// the conversion state (the destination position and the carried lead
// byte) in small arrays it passes in; these natives only check the ranges
// and run the converters with a replacement for characters without a code.
#include "mx_sjis_natives.h"

#include "mx_char_codes.h"
#include "mx_native_method.h"
#include "mx_native_table.h"

#include <vmkit/standin.h>

#include <cstdint>

namespace {

const char kWriterClass[] = "com/moltra/util/i18n/SJIS_Writer";
const char kReaderClass[] = "com/moltra/util/i18n/SJIS_Reader";

// A conversion converts nothing and answers 0 unless both arrays are there,
// the ranges are non-empty and lie inside them, and the out cells exist.
bool RangesValid(VmkitObject src, int start, int end, VmkitObject dst, int dstStart, int dstEnd)
{
    return src && dst && start >= 0 && dstStart >= 0 && end <= mxNativeMethod_getArrayLength(src) &&
           dstEnd <= mxNativeMethod_getArrayLength(dst) && start < end && dstStart < dstEnd;
}

bool CellPresent(VmkitObject array)
{
    return array && mxNativeMethod_getArrayLength(array) >= 1;
}

// sizeOf range check: the Java array rules (NullPointerException,
// ArrayIndexOutOfBoundsException). False with the exception pending.
bool SizeRangeValid(VmkitObject array, int offset, int length)
{
    if (!array) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return false;
    }
    if (offset < 0 || offset > mxNativeMethod_getArrayLength(array) - length) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return false;
    }
    return true;
}

// static int nativeConvert(char[] src, int start, int end, byte[] dst,
//                          int dstStart, int dstEnd, int[] position)
void WriterNativeConvert()
{
    VmkitObject src = vmkitParamObject(1);
    int start = vmkitParamInt(2);
    int end = vmkitParamInt(3);
    VmkitObject dst = vmkitParamObject(4);
    int dstStart = vmkitParamInt(5);
    int dstEnd = vmkitParamInt(6);
    VmkitObject position = vmkitParamObject(7);
    if (!RangesValid(src, start, end, dst, dstStart, dstEnd) || !CellPresent(position)) {
        vmkitReturnInt(0);
        return;
    }
    int reached = dstStart;
    int result = mxSjis_fromUnicode(static_cast<const WCHAR*>(mxNativeMethod_getArrayData(src)), start, end,
                                    static_cast<unsigned char*>(mxNativeMethod_getArrayData(dst)), dstStart, dstEnd,
                                    &reached, nullptr, MX_CHARCODES_REPLACE);
    mxNativeMethod_setArrayElement(position, 0, reached);
    vmkitReturnInt(result < 0 ? -1 : result);
}

// static int sizeOf(char[] chars, int offset, int length)
void WriterSizeOf()
{
    VmkitObject chars = vmkitParamObject(1);
    int offset = vmkitParamInt(2);
    int length = vmkitParamInt(3);
    if (length <= 0) {
        vmkitReturnInt(0);
        return;
    }
    if (!SizeRangeValid(chars, offset, length))
        return;
    int count = 0;
    mxSjis_fromUnicode(static_cast<const WCHAR*>(mxNativeMethod_getArrayData(chars)), offset, offset + length,
                       nullptr, 0, 0, &count, nullptr, MX_CHARCODES_COUNT);
    vmkitReturnInt(count);
}

// static int convert(byte[] src, int start, int end, char[] dst, int dstStart,
//                    int dstEnd, int[] position, byte[] pending)
void ReaderConvert()
{
    VmkitObject src = vmkitParamObject(1);
    int start = vmkitParamInt(2);
    int end = vmkitParamInt(3);
    VmkitObject dst = vmkitParamObject(4);
    int dstStart = vmkitParamInt(5);
    int dstEnd = vmkitParamInt(6);
    VmkitObject position = vmkitParamObject(7);
    VmkitObject pending = vmkitParamObject(8);
    if (!RangesValid(src, start, end, dst, dstStart, dstEnd) || !CellPresent(position) || !CellPresent(pending)) {
        vmkitReturnInt(0);
        return;
    }
    int reached = dstStart;
    int result = mxSjis_toUnicode(static_cast<const unsigned char*>(mxNativeMethod_getArrayData(src)), start, end,
                                  static_cast<WCHAR*>(mxNativeMethod_getArrayData(dst)), dstStart, dstEnd, &reached,
                                  static_cast<unsigned char*>(mxNativeMethod_getArrayData(pending)), nullptr,
                                  MX_CHARCODES_REPLACE);
    mxNativeMethod_setArrayElement(position, 0, reached);
    vmkitReturnInt(result < 0 ? -1 : result);
}

// static int sizeOf(byte[] bytes, int offset, int length)
void ReaderSizeOf()
{
    VmkitObject bytes = vmkitParamObject(1);
    int offset = vmkitParamInt(2);
    int length = vmkitParamInt(3);
    if (length <= 0) {
        vmkitReturnInt(0);
        return;
    }
    if (!SizeRangeValid(bytes, offset, length))
        return;
    int count = 0;
    mxSjis_toUnicode(static_cast<const unsigned char*>(mxNativeMethod_getArrayData(bytes)), offset, offset + length,
                     nullptr, 0, 0, &count, nullptr, nullptr, MX_CHARCODES_COUNT);
    vmkitReturnInt(count);
}

const MxNativeEntry kNatives[] = {
    {kWriterClass, "nativeConvert", nullptr, WriterNativeConvert},
    {kWriterClass, "sizeOf", nullptr, WriterSizeOf},
    {kReaderClass, "convert", nullptr, ReaderConvert},
    {kReaderClass, "sizeOf", nullptr, ReaderSizeOf},
};

}  // namespace

void mxSjis_registerNatives()
{
    mxNatives_register(kNatives);
}
