/*
 * Exercises the table that maps connection schemes to class names, and the single slot for a URL
 * checker class. Calls answer 0 when a name is taken and -1 when it is refused, and the recorded
 * log shows the reason. The two stores treat a repeated registration in opposite ways: the scheme
 * table keeps the first class, the checker slot keeps the last.
 */
#include "mx_connector.h"

#include "services_kit_fixture.h"

#include <string>
#include <vector>

namespace {

// The kit records the log lines; the data-section reset empties the table.
using MxGenericConnection = ServicesKit;

TEST_F(MxGenericConnection, SchemesCompareWithoutCaseAndTheFirstRegistrationWins)
{
    EXPECT_EQ(mxGenericConnection_register("socket", "tck.SocketProtocol"), 0);
    EXPECT_EQ(mxGenericConnection_register("http", "io.HttpConnectionImpl"), 0);
    EXPECT_STREQ(mxGenericConnection_lookup("HTTP"), "io.HttpConnectionImpl");
    EXPECT_STREQ(mxGenericConnection_lookup("Http"), "io.HttpConnectionImpl");
    // SOCKET differs from the entry above only in case, so it is a duplicate and the earlier class
    // stays.
    EXPECT_EQ(mxGenericConnection_register("SOCKET", "io.SocketConnectionFactory"), -1);
    EXPECT_NE(Log().find("mxGenericConnection: Error!! SOCKET is already registered.\n"), std::string::npos);
    EXPECT_STREQ(mxGenericConnection_lookup("socket"), "tck.SocketProtocol");
    // Only whole names match.
    EXPECT_EQ(mxGenericConnection_lookup("htt"), nullptr);
    EXPECT_EQ(mxGenericConnection_lookup("https"), nullptr);
    EXPECT_EQ(mxGenericConnection_lookup(nullptr), nullptr);
}

TEST_F(MxGenericConnection, TableHoldsTwentySchemesAndEmptiesAtClear)
{
    std::vector<std::string> names;
    // One name more than there are slots: the last one meets a full table.
    for (int i = 0; i < kMxGenericConnectionSlots + 1; ++i)
        names.push_back("scheme" + std::to_string(i));
    for (int i = 0; i < kMxGenericConnectionSlots; ++i)
        EXPECT_EQ(mxGenericConnection_register(names[i].c_str(), "Cls"), 0) << i;
    EXPECT_EQ(mxGenericConnection_register(names.back().c_str(), "Cls"), -1);
    EXPECT_NE(Log().find("mxGenericConnection: Could not register. table is over."), std::string::npos);
    EXPECT_EQ(mxGenericConnection_lookup(names.back().c_str()), nullptr);
    EXPECT_STREQ(mxGenericConnection_lookup("SCHEME19"), "Cls");

    mxGenericConnection_clear();
    EXPECT_EQ(mxGenericConnection_lookup("scheme0"), nullptr);
    // The name refused above is accepted now, so clearing gives the slots back.
    EXPECT_EQ(mxGenericConnection_register(names.back().c_str(), "Other"), 0);
}

TEST_F(MxGenericConnection, UrlCheckerIsReplacedByALaterRegistration)
{
    EXPECT_EQ(mxURLChecker_getClassName(), nullptr);
    EXPECT_EQ(mxURLChecker_registerClassName(nullptr), -1);
    EXPECT_EQ(mxURLChecker_registerClassName("first.Checker"), 0);
    // Emptied so that the exact comparison below sees the overwrite message alone.
    ClearLog();
    EXPECT_EQ(mxURLChecker_registerClassName("second.Checker"), 0);
    EXPECT_EQ(Log(), "mxURLChecker: Overwrite second.Checker with first.Checker.");
    EXPECT_STREQ(mxURLChecker_getClassName(), "second.Checker");
    mxURLChecker_clear();
    EXPECT_EQ(mxURLChecker_getClassName(), nullptr);
}

}  // namespace
