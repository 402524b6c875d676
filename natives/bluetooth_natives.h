// Natives of the Bluetooth classes over the Bluetooth porting API
// (zv_jabwt.h). Almost every native queues a request under the Java side's
// request id and answers 0 or -1; the outcome arrives as a Bluetooth event in
// the queue the event-queue native makes. Buffers that the porting layer
// fills later stay pinned until Java calls the unpin native of the class.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

// The classes that carry the natives.
inline constexpr char kJabwtEventQueueClass[] = "jp/co/ornix/cldc/jabwt/JabwtEventQueue";
inline constexpr char kJabwtPublicLocalDeviceClass[] = "javax/bluetooth/LocalDevice";
inline constexpr char kJabwtLocalDeviceClass[] = "jp/co/ornix/cldc/jabwt/LocalDeviceImpl";
inline constexpr char kJabwtRemoteDeviceClass[] = "jp/co/ornix/cldc/jabwt/RemoteDeviceImpl";
inline constexpr char kJabwtDeviceManagerClass[] = "jp/co/ornix/cldc/jabwt/DeviceManager";
inline constexpr char kJabwtTrustClass[] = "jp/co/ornix/cldc/jabwt/Trust";
inline constexpr char kJabwtAclLinkClass[] = "jp/co/ornix/cldc/jabwt/AclLink";
inline constexpr char kJabwtServiceDatabaseClass[] = "jp/co/ornix/cldc/jabwt/ServiceDatabase";
inline constexpr char kJabwtDiscoveryAgentClass[] = "jp/co/ornix/cldc/jabwt/DiscoveryAgentImpl";
inline constexpr char kJabwtRfcommClass[] = "jp/co/ornix/cldc/jabwt/RfcommConnection";
inline constexpr char kJabwtL2capClass[] = "jp/co/ornix/cldc/jabwt/L2capConnection";

const MxNativeEntry* BluetoothNatives_table(size_t* count);
