/*
 * Covers how error codes are stored in exceptions, how exceptions are turned into text, and how
 * the structured exception filter decides and reports. The filter looks the code up in a table: a
 * listed code is traced and handled, any other is left alone without a trace. Hand-built exception
 * records stand in for real faults.
 */
#include "utils/exceptions.h"
#include "utils/exception_info.h"

#include "device_root.h"
#include "trace_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(IOException, PositiveCodesBecomeWin32Hresults)
{
    // A positive code keeps its low 16 bits under 0x80070000, so 0x12345 becomes 0x80072345. Zero
    // and negative codes are stored as given.
    struct Case {
        int given;
        int stored;
    } cases[] = {{5, static_cast<int>(0x80070005)}, {0x12345, static_cast<int>(0x80072345)}, {0, 0}, {-2, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(IOException(u"m", c.given).code, c.stored) << c.given;
    // This factory skips the conversion, for codes that must be kept as they are.
    EXPECT_EQ(IOException::WithPlainCode(u"m", 111).code, 111);
}

TEST(FormatException, NamesTheDynamicClassAndTheMessage)
{
    std::u16string out = u">";
    // The reference has the base type, so the printed name has to come from the object's dynamic
    // type. The ">" already in the string shows that text is appended.
    const CppException& e = IOException(u"disk gone", 5);
    FormatException(out, e);
    EXPECT_EQ(out, u">IOException(disk gone)");

    std::u16string wide;
    DescribeExceptionW(wide, std::runtime_error("bad \xE9"));
    EXPECT_EQ(wide, u"std::runtime_error(bad \uFFE9)");
}

TEST(ExceptionInfo, TableOfHandledCodes)
{
    EXPECT_STREQ(ExceptionCodeName(0xC0000094), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    EXPECT_STREQ(ExceptionCodeName(0x80000002), "EXCEPTION_DATATYPE_MISALIGNMENT");
    EXPECT_STREQ(ExceptionCodeName(0x12345678), "(unknown code)");
    // 1 tells structured exception handling to run the handler; 0 lets the search for one
    // continue.
    EXPECT_EQ(ExceptionCodeFilterResult(0xC0000005), 1);
    EXPECT_EQ(ExceptionCodeFilterResult(0xC000008E), 1);
    EXPECT_EQ(ExceptionCodeFilterResult(0x80000003), 0);
}

TEST(ExceptionInfoFilter, TracesAndHandlesOnlyTheCodesOfTheTable)
{
    test_support::DeviceRoot root;
    utils_test::TraceCapture trace;
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    // The link register supplies the return address printed as RA.
    context.Lr = 0x00401234;
    EXCEPTION_POINTERS pointers = {&record, &context};

    record.ExceptionCode = 0x80000003;  // a breakpoint: not ours
    EXPECT_EQ(ExceptionInfoFilter(&pointers), 0);
    EXPECT_TRUE(trace.Texts().empty());

    record.ExceptionCode = 0xC0000005;
    record.ExceptionAddress = reinterpret_cast<PVOID>(0x00405678);
    record.NumberParameters = 2;
    // For an access violation the first parameter is 1 for a write and 0 for a read, and the
    // second is the address concerned.
    record.ExceptionInformation[0] = 1;
    record.ExceptionInformation[1] = 0x10;
    EXPECT_EQ(ExceptionInfoFilter(&pointers), 1);
    record.ExceptionInformation[0] = 0;
    record.NumberParameters = 3;  // not the access record the second line describes
    EXPECT_EQ(ExceptionInfoFilter(&pointers), 1);
    // Two lines come from the first fault and one from the second, whose three parameters suppress
    // the access line.
    EXPECT_EQ(trace.Texts(), (std::vector<std::u16string>{
                                 u"[ERROR][PrintExceptionInfo]RA=00401234\nException occurs at "
                                 u"00405678(code=C0000005,EXCEPTION_ACCESS_VIOLATION)\n",
                                 u"[ERROR][PrintExceptionInfo]Access violation writing location 0x00000010\n",
                                 u"[ERROR][PrintExceptionInfo]RA=00401234\nException occurs at "
                                 u"00405678(code=C0000005,EXCEPTION_ACCESS_VIOLATION)\n",
                             }));
}

}  // namespace
