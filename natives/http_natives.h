// The natives of the http and https connections: HttpNativeConnection (one
// request of the porting layer's HTTP engine per connection record), and the
// security-information and server-certificate classes of an https
// connection.
#pragma once

#include "mx_native_table.h"

#include <cstddef>

inline constexpr char kHttpsSecurityInfoClass[] = "jp/co/ornix/cldc/io/j2me/http/NativeSecurityInfo";
inline constexpr char kHttpsServerCertificateClass[] = "jp/co/ornix/cldc/io/j2me/http/NativeServerCertificate";
inline constexpr char kValidityDateClass[] = "jp/co/ornix/cldc/io/j2me/ValidityDate";

const MxNativeEntry* HttpNatives_table(size_t* count);
