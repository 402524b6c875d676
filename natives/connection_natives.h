// What every network native shares: the open and close orders of the
// connection records, the Java arrays the porting layer reads or fills, and
// the natives every connection class uses (maxima, handle lookup, pinning,
// the HTTP event kind).
//
// A native pops its Java parameters, last first, and answers one int; it
// throws only for a null argument and for exhausted memory, and returns at
// once after throwing. VM execution thread only.
#pragma once

#include "connection_records.h"
#include "mx_native_table.h"

#include <vmkit/vmkit.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The classes of the class library that carry the network natives.
inline constexpr char kNativeSocketClass[] = "jp/co/ornix/cldc/io/j2me/socket/NativeSocket";
inline constexpr char kNativeServerSocketClass[] = "jp/co/ornix/cldc/io/j2me/socket/NativeServerSocket";
inline constexpr char kNativeDatagramClass[] = "jp/co/ornix/cldc/io/j2me/udp/NativeUDPSocket";
inline constexpr char kNativeDatagramHelperClass[] = "jp/co/ornix/cldc/io/j2me/udp/NativeUDPHelper";
inline constexpr char kNativeSecureSocketClass[] = "jp/co/ornix/cldc/io/j2me/securesocket/NativeSecureSocket";
inline constexpr char kHttpNativeConnectionClass[] = "jp/co/ornix/cldc/io/j2me/http/HttpNativeConnection";
inline constexpr char kConnectionEventThreadClass[] = "jp/co/ornix/cldc/micro/event/ConnectionEventThread";
inline constexpr char kNativeIoHelperClass[] = "jp/co/ornix/cldc/io/NativeIOHelper";

// The porting layer's open function of a connection, run between the
// record's creation and its first status.
typedef int32_t (*ConnectionOpenFn)(void* context);
typedef int32_t (*ConnectionCloseFn)(int32_t handle);

// What an open or close leaves for Java: an int, or an exception pending.
struct ConnectionAnswer {
    bool threw;
    int32_t value;
};

// Answers the native: returns the int unless an exception is pending.
void ConnectionNatives_answer(ConnectionAnswer answer);

// Record first (HTTP, client and server sockets): a record of the kind,
// listed, then open(context); a failed open (-1) takes the record out again
// and answers failedAnswer. No record: -1, or java/lang/OutOfMemoryError when
// throwOnShortage; no list node: java/lang/OutOfMemoryError. Otherwise the
// record, open.
ConnectionAnswer ConnectionNatives_openListed(uint32_t kind, bool throwOnShortage, int32_t failedAnswer,
                                              ConnectionOpenFn open, void* context);
// Handle first (datagrams, secure sockets): the handle of a successful open
// gets an open record in the list; when no record or node can be had the
// handle is closed with close and java/lang/OutOfMemoryError is thrown.
ConnectionAnswer ConnectionNatives_recordOpened(uint32_t kind, int32_t handle, ConnectionCloseFn close);
// A client socket a server socket accepted: an open record of kind socket,
// or -1 for handle -1 or when no record or node can be had (the handle is
// left to Java, which closes it through the socket class).
int32_t ConnectionNatives_recordAccepted(int32_t handle);
// The close of every kind: the record leaves the list and is freed; an open
// record is closed with close and answers its result, any other answers
// closedAnswer (-1, HTTP -2). An unknown record answers closedAnswer.
int32_t ConnectionNatives_close(int32_t number, uint32_t kind, ConnectionCloseFn close, int32_t closedAnswer);
// The open record of the kind of that number, or null (closed, unknown,
// another kind).
ConnectionRecord* ConnectionNatives_openRecord(int32_t number, uint32_t kind);

// Pins and unpins a Java array the porting layer reads or fills; a refusal
// ends the VM ("failed to lock an object.", "failed to unlock an object.").
void ConnectionNatives_pin(VmkitObject array);
void ConnectionNatives_unpin(VmkitObject array);

// A byte array's bytes: null for a null array (nothing pending).
uint8_t* ConnectionNatives_bytes(VmkitObject array);
int32_t ConnectionNatives_length(VmkitObject array);
// bytes [offset, offset + length) of a byte array, or null when the range
// does not lie inside it.
uint8_t* ConnectionNatives_range(VmkitObject array, int32_t offset, int32_t length);

// The native (int record, byte[] buffer) of an address getter of the
// porting layer: the text of the open record of the kind, written into the
// buffer, which is pinned for the call only. -1 for another record; a null
// buffer throws java/lang/NullPointerException.
typedef int32_t (*ConnectionAddressFn)(int32_t handle, char* buffer, int32_t size);
void ConnectionNatives_addressText(uint32_t kind, ConnectionAddressFn get);

// Certificate serial bytes as the Java side shows them: upper-case
// hexadecimal pairs joined by ':' ("01:AB:FF").
std::string ConnectionNatives_serialText(const std::vector<uint8_t>& serial);

// The natives shared by the connection classes.
const MxNativeEntry* ConnectionNatives_table(size_t* count);
