// Descriptors of signed test suites: the signature and certificate chains of
// the test authorities (made with the openssl tool), written in the line
// style a test asks for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace signed_jad {

using Bytes = std::vector<uint8_t>;
// Certificate names of test_pki, signer first.
using Chain = std::vector<std::string>;

Bytes JarBytes();
// How the descriptor's lines are written.
struct LineStyle {
    const char* separator = ": ";  // between name and value
    const char* end = "\r\n";      // of every line
    bool byteOrderMark = false;
};

// The descriptor text; no signature attribute when signer is empty, an empty
// one when signer is "-".
std::string Jad(const std::string& signer, const Bytes& jar, const std::vector<Chain>& chains,
                const LineStyle& style = LineStyle());
// Moves the device clock by days.
void MoveClockDays(int days);

}  // namespace signed_jad
