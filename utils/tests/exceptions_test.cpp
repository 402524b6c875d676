#include "utils/exception_info.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(IOException, PositiveCodesBecomeWin32Hresults)
{
    struct Case {
        int given;
        int stored;
    } cases[] = {{5, static_cast<int>(0x80070005)}, {0x12345, static_cast<int>(0x80072345)}, {0, 0}, {-2, -2}};
    for (const auto& c : cases) EXPECT_EQ(IOException(u"m", c.given).code, c.stored) << c.given;
    EXPECT_EQ(IOException::WithPlainCode(u"m", 111).code, 111);
}

TEST(FormatException, NamesTheDynamicClassAndTheMessage)
{
    std::u16string out = u">";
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
    EXPECT_EQ(ExceptionCodeFilterResult(0xC0000005), 1);
    EXPECT_EQ(ExceptionCodeFilterResult(0xC000008E), 1);
    EXPECT_EQ(ExceptionCodeFilterResult(0x80000003), 0);
}

}  // namespace
