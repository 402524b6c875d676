#include "natives_registration.h"

#include "mx_native_table.h"

#include <cstddef>

namespace {

struct NativeTable {
    const MxNativeEntry* entries;
    size_t count;
};

// Each natives file's table, in registration order.
const NativeTable kTables[] = {
    {nullptr, 0},
};

}  // namespace

void MoltraNatives_register()
{
    for (const NativeTable& table : kTables) {
        if (table.entries)
            mxNatives_register(table.entries, table.count);
    }
}
