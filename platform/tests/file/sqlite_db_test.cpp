#include "file/sqlite_db.h"

#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::file::SqliteDb;
using platform::file::Statement;
using platform::file::TxKind;

int64_t Count(SqliteDb& db, const char* sql, int64_t value, bool bind = true)
{
    int64_t count = -1;
    db.Run(TxKind::Read, [&]() -> DWORD {
        Statement q(db, sql);
        if (bind)
            q.Bind(1, value);
        count = q.Step() ? q.Int(0) : -1;
        return ERROR_SUCCESS;
    });
    return count;
}

// The connection hands its statements out again: two of one text open at
// once are two statements, a statement taken again has no bindings left,
// and a failed transaction still rolls back.
TEST(SqliteDb, StatementsAreReusedWithoutSharingState)
{
    test_support::DeviceRoot root;
    SqliteDb db("statements.db", "CREATE TABLE IF NOT EXISTS t(a INTEGER);");
    ASSERT_EQ(db.Run(TxKind::Write,
                     [&]() -> DWORD {
                         for (int64_t a = 1; a <= 3; ++a) {
                             Statement q(db, "INSERT INTO t(a) VALUES(?1)");
                             q.Bind(1, a);
                             q.Step();
                         }
                         return ERROR_SUCCESS;
                     }),
              DWORD(ERROR_SUCCESS));

    std::vector<int64_t> outer, inner;
    ASSERT_EQ(db.Run(TxKind::Read,
                     [&]() -> DWORD {
                         Statement q(db, "SELECT a FROM t ORDER BY a");
                         while (q.Step()) {
                             outer.push_back(q.Int(0));
                             if (outer.size() == 1) {
                                 Statement again(db, "SELECT a FROM t ORDER BY a");
                                 while (again.Step())
                                     inner.push_back(again.Int(0));
                             }
                         }
                         return ERROR_SUCCESS;
                     }),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(outer, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(inner, (std::vector<int64_t>{1, 2, 3}));

    const char* kCount = "SELECT count(*) FROM t WHERE a = ?1";
    EXPECT_EQ(Count(db, kCount, 2), 1);
    EXPECT_EQ(Count(db, kCount, 0, false), 0);  // NULL matches nothing

    EXPECT_EQ(db.Run(TxKind::Write,
                     [&]() -> DWORD {
                         Statement q(db, "INSERT INTO t(a) VALUES(?1)");
                         q.Bind(1, 2);
                         q.Step();
                         return ERROR_INVALID_PARAMETER;
                     }),
              DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Count(db, kCount, 2), 1);

    // A dropped connection takes its statements along; the next
    // transaction prepares them on a new one.
    db.Reset();
    EXPECT_EQ(Count(db, kCount, 3), 1);
    db.Run(TxKind::Read, [&]() -> DWORD {
        Statement open(db, kCount);
        db.Reset();  // while a statement is out: it is finalized when it ends
        return ERROR_SUCCESS;
    });
    EXPECT_EQ(Count(db, kCount, 1), 1);
}

}  // namespace
