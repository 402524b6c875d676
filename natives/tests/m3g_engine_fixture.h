// The M3G natives over the engine stand-in: every natives table of natives/
// registered and the engine started for each test, stopped after it.
#pragma once

#include "m3g_natives_fixture.h"

#include <cstdint>
#include <vector>

namespace m3g_test {

class M3gEngine : public M3gNatives {
protected:
    void SetUp() override;
    void TearDown() override;

    // The image's colour (RGB565) and alpha planes; empty where the format
    // has none.
    static std::vector<uint16_t> Colour(M3gHandle image);
    static std::vector<uint8_t> Alpha(M3gHandle image);
    static int32_t Format(M3gHandle image);
};

}  // namespace m3g_test
