#include "natives_registration.h"

#include "bluetooth_natives.h"
#include "connection_natives.h"
#include "datagram_natives.h"
#include "mx_native_table.h"
#include "socket_natives.h"

#include <cstddef>

namespace {

// Each natives file's table, in registration order.
const MxNativeEntry* (*const kTables[])(size_t* count) = {
    ConnectionNatives_table,
    SocketNatives_table,
    DatagramNatives_table,
    BluetoothNatives_table,
};

}  // namespace

int MoltraNatives_register()
{
    for (auto table : kTables) {
        size_t count = 0;
        const MxNativeEntry* entries = table(&count);
        if (mxNatives_register(entries, count) != 0)
            return -1;
    }
    return 0;
}
