// The numeric ranges of the platform's handles, one per kind, in one place.
// The ranges do not overlap, so a handle of one kind handed to a call of
// another names nothing there and fails as invalid instead of reaching a
// live object of the other kind. Every value lies below 0x80000000: the
// system keeps handles in Java ints and 32-bit record fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::core {

enum class HandleKind {
    AudioEngine,  // the audio engine library's engines: "e<n>" in its log
    AudioPlayer,  // and its players
    Window,       // HWND: one device-wide table shared by every process
    Kernel,       // CloseHandle's table: events, files, threads, registry keys, ...
    Socket,       // Winsock
    Internet,     // WinInet
    Connection,   // the connection manager
    Gdi,          // pens, brushes, fonts, bitmaps, DCs
    ImageList,
    Menu,
    WaveOut,
    Ril,    // the radio interface layer
    Sms,    // the SMS library
    Wap,    // the WAP library
    Sim,    // the SIM manager
    Count,  // not a kind
};

// Values from first up to (not including) end, `step` apart.
struct HandleRange {
    uint32_t first;
    uint32_t end;
    uint32_t step;
};

// In the order of HandleKind. The audio engine's values are the ones its log
// has always named them by; the others were free to move.
inline constexpr HandleRange kHandleRanges[] = {
    {0x00000001u, 0x00001000u, 1},  // AudioEngine
    {0x00001001u, 0x00002000u, 1},  // AudioPlayer
    {0x00010000u, 0x01000000u, 4},  // Window
    {0x01000000u, 0x08000000u, 4},  // Kernel
    {0x08000000u, 0x0C000000u, 4},  // Socket
    {0x0C000004u, 0x0D000000u, 4},  // Internet
    {0x0D000004u, 0x0E000000u, 4},  // Connection
    {0x10000000u, 0x18000000u, 4},  // Gdi
    {0x18000000u, 0x19000000u, 4},  // ImageList
    {0x19000000u, 0x1A000000u, 4},  // Menu
    {0x1A000000u, 0x1B000000u, 4},  // WaveOut
    {0x1B000000u, 0x1C000000u, 4},  // Ril
    {0x1C000000u, 0x1D000000u, 4},  // Sms
    {0x1D000000u, 0x1E000000u, 4},  // Wap
    {0x1E000000u, 0x1F000000u, 4},  // Sim
};

static_assert(sizeof(kHandleRanges) / sizeof(kHandleRanges[0]) == static_cast<size_t>(HandleKind::Count),
              "one range per handle kind");

constexpr bool HandleRangesAreDisjoint()
{
    constexpr size_t n = sizeof(kHandleRanges) / sizeof(kHandleRanges[0]);
    for (size_t i = 0; i < n; ++i) {
        const HandleRange& a = kHandleRanges[i];
        if (a.first == 0 || a.first >= a.end || a.end > 0x80000000u || a.step == 0)
            return false;
        for (size_t j = i + 1; j < n; ++j) {
            const HandleRange& b = kHandleRanges[j];
            if (a.first < b.end && b.first < a.end)
                return false;
        }
    }
    return true;
}
static_assert(HandleRangesAreDisjoint(), "handle ranges overlap, hold 0, or reach the sign bit");

constexpr const HandleRange& RangeOf(HandleKind kind)
{
    return kHandleRanges[static_cast<size_t>(kind)];
}

}  // namespace platform::core
