/*
 * Gives the VM kit the native method tables for connections, 3D graphics, PIM, Bluetooth,
 * messaging and media. kTables holds table functions rather than the tables themselves, so a
 * natives file can keep its entries private and report their address and number when asked.
 * MoltraNatives_register walks that list from top to bottom.
 */
#include "natives_registration.h"

#include "bluetooth_natives.h"
#include "connection_natives.h"
#include "datagram_natives.h"
#include "file_connection_natives.h"
#include "http_natives.h"
#include "m3g_animation_natives.h"
#include "m3g_appearance_natives.h"
#include "m3g_geometry_natives.h"
#include "m3g_glue.h"
#include "m3g_graphics3d_natives.h"
#include "m3g_image_natives.h"
#include "m3g_scene_natives.h"
#include "m3g_transform_natives.h"
#include "media_control_natives.h"
#include "media_core_natives.h"
#include "media_manager_natives.h"
#include "mx_native_table.h"
#include "pim_item_natives.h"
#include "pim_repeat_rule_natives.h"
#include "pim_serial_natives.h"
#include "secure_socket_natives.h"
#include "sms_natives.h"
#include "socket_natives.h"

#include <cstddef>

namespace {

// Each natives file's table, in registration order.
// One table per line, so that additions stay lines of their own.
// clang-format off
const MxNativeEntry* (*const kTables[])(size_t* count) = {
    ConnectionNatives_table,
    SocketNatives_table,
    DatagramNatives_table,
    M3gEngineNatives_table,
    M3gImageNatives_table,
    M3gGraphics3DNatives_table,
    M3gTransformNatives_table,
    M3gGeometryNatives_table,
    M3gSceneNatives_table,
    M3gAppearanceNatives_table,
    M3gAnimationNatives_table,
    PimRepeatRuleNatives_table,
    PimSerialNatives_table,
    BluetoothNatives_table,
    HttpNatives_table,
    SecureSocketNatives_table,
    PimItemNatives_table,
    FileConnectionNatives_table,
    SmsNatives_table,
    MediaCoreNatives_table,
    MediaControlNatives_table,
    MediaManagerNatives_table,
};
// clang-format on

}  // namespace

int MoltraNatives_register()
{
    for (auto table : kTables) {
        // Filled in by the table function in the same call that returns the entries, so the two
        // belong together.
        size_t count = 0;
        const MxNativeEntry* entries = table(&count);
        // The first table the VM kit refuses ends the walk: later tables are not offered, and
        // nothing here takes back the earlier ones.
        if (mxNatives_register(entries, count) != 0)
            return -1;
    }
    return 0;
}
