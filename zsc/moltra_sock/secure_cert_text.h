// The texts a secure connection answers about itself and its server's
// certificate, shared by the secure sockets and the HTTPS security
// information: names in CryptoAPI's X.500 form, validity times, the serial
// number, the cipher-suite and signature-algorithm names of the connection.
#pragma once

#include <sslsock.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>
#include <vector>

// Subject or issuer as CertNameToStrW gives it (X.500 form, "; " between
// parts), without the terminator.
std::u16string SecureCert_nameText(PCCERT_CONTEXT certificate, bool issuer);
// A validity time as text: years 1950-2049 in format 0 ("YYMMDDhhmmssZ", 13
// characters), others in format 1 ("YYYYMMDDhhmmssZ", 15). False when the
// time cannot be converted.
bool SecureCert_validityText(const FILETIME& time, std::string* text, uint32_t* format);
// Serial-number bytes, most significant first.
std::vector<uint8_t> SecureCert_serial(PCCERT_CONTEXT certificate);
// "TLS_" exchange "_WITH_" cipher "_" hash, from the connection's algorithms;
// the suite's standard name where an algorithm has no name of that form
// ("UNKNOWN" in its place when that name is empty too).
std::u16string SecureCert_cipherSuiteName(const SSLCONNECTIONINFO& info, const std::u16string& standardName);
// Hash name "with" signature name, from the connection's algorithms; the
// certificate's own signature-algorithm name where either has no name of
// that form.
std::u16string SecureCert_sigAlgName(const SSLCONNECTIONINFO& info, const std::u16string& certificateName);
// 0 for SSL, 1 for TLS, -1 for a protocol the record does not name.
int32_t SecureCert_protocol(const SSLCONNECTIONINFO& info);
