// The natives of the ssl connections: the connection class, its stream
// classes, and its security-information and server-certificate classes,
// over the porting layer's secure sockets (records of kind 3).
#pragma once

#include "mx_native_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kSecureInputStreamClass[] = "jp/co/ornix/cldc/io/j2me/securesocket/NativeSecureInputStream";
inline constexpr char kSecureOutputStreamClass[] = "jp/co/ornix/cldc/io/j2me/securesocket/NativeSecureOutputStream";
inline constexpr char kSecureSecurityInfoClass[] = "jp/co/ornix/cldc/io/j2me/securesocket/NativeSecurityInfo";
inline constexpr char kSecureServerCertificateClass[] =
    "jp/co/ornix/cldc/io/j2me/securesocket/NativeServerCertificate";

// A certificate date of the porting layer as the Java side reads it: type 0
// (two-digit year) gets its century, type 1 stays. False for a text of
// another length or type.
bool SecureSocketNatives_convertDate(const std::string& text, int32_t type, std::string* out);

const MxNativeEntry* SecureSocketNatives_table(size_t* count);
