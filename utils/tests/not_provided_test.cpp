#include "utils/not_provided.h"

#include "trace_capture.h"

#include <gtest/gtest.h>

namespace {

// Whoever reads a trace looks for one wording whatever part of the system
// missed the call.
TEST(ReportNotProvided, WritesOneErrorLineNamingTheCallerAndTheCall)
{
    utils_test::TraceCapture trace;
    ReportNotProvided("VmRun", "GetZvVmStatus");
    EXPECT_EQ(trace.Texts(), (std::vector<std::u16string>{u"[ERROR][VmRun]GetZvVmStatus not provided\n"}));
}

}  // namespace
