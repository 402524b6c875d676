#include "zv_video.h"

#include "core/device_root.h"
#include "device_root.h"

#include <gtest/gtest.h>

namespace {

class ZvVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 240 x 320 with a 26-pixel task bar and a 30-pixel soft-key bar.
        platform::device::ProfileSetInt("taskbar.height", 26);
        platform::device::ProfileSetInt("menubar.height", 30);
    }
    void TearDown() override { kjava_gfx_setFullScreenMode(ZV_DISPLAY_NORMAL); }

    test_support::DeviceRoot device_;
};

TEST_F(ZvVideo, ScreenSizeAndRecordFollowTheDisplayMode)
{
    struct Case {
        int mode;
        int width;
        int height;
        int recordMode;
    };
    const Case cases[] = {
        {ZV_DISPLAY_NORMAL, 240, 320 - 26 - 30, 2},
        {ZV_DISPLAY_FULL_SCREEN, 240, 320, 0},
        {ZV_DISPLAY_NORMAL, 240, 264, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(kjava_gfx_setFullScreenMode(c.mode), 1);
        EXPECT_EQ(kjava_gfx_getFullScreenMode(), c.mode);
        ZVT_VideoProperty video{};
        ZvGetVideoProperty(&video);
        ASSERT_NE(video.screenSurface, -1);
        EXPECT_EQ(video.colorDisplay, 1);
        EXPECT_EQ(video.colorCount, 65536);
        EXPECT_EQ(video.alphaLevels, 256);
        EXPECT_EQ(video.reserved4 + video.reserved5 + video.reserved6 + video.reserved7, 4);
        EXPECT_EQ(video.displayMode, c.recordMode);
        EXPECT_EQ(ZvSurfaceGetWidth(video.screenSurface), c.width);
        EXPECT_EQ(ZvSurfaceGetHeight(video.screenSurface), c.height);
    }
}

TEST_F(ZvVideo, SurfacesOtherThanTheScreenAreRefused)
{
    ZVT_VideoProperty video{};
    ZvGetVideoProperty(&video);
    for (int32_t surface : {-1, 0, video.screenSurface + 4}) {
        EXPECT_EQ(ZvSurfaceGetWidth(surface), 0);
        EXPECT_EQ(ZvSurfaceGetHeight(surface), 0);
    }
}

}  // namespace
