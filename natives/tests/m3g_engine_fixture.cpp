/*
 * Brings up the base fixture, then the natives, then the engine, and reads images back as vectors.
 * TearDown stops the engine before the base goes.
 */
#include "m3g_engine_fixture.h"

#include "natives_registration.h"

namespace m3g_test {

void M3gEngine::SetUp()
{
    M3gNatives::SetUp();
    // A failed ASSERT leaves only the function it stands in, so the base's failure has to be
    // checked here.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(MoltraNatives_register(), 0);
    ASSERT_EQ(m3gEngine_init(), 1);
}

void M3gEngine::TearDown()
{
    m3gEngine_shutdown();
    M3gNatives::TearDown();
}

namespace {

size_t PixelCount(M3gHandle image, M3gImagePlanes* planes)
{
    int32_t height = 0;
    if (!m3gImage2D_getPlanes(image, planes) || !m3gImage2D_getHeight(image, &height))
        return 0;
    return static_cast<size_t>(planes->stride) * static_cast<size_t>(height);
}

}  // namespace

std::vector<uint16_t> M3gEngine::Colour(M3gHandle image)
{
    // Zeroed, so that when the planes cannot be read the pointer stays null and the result is
    // empty.
    M3gImagePlanes planes{};
    const size_t count = PixelCount(image, &planes);
    return planes.colour ? std::vector<uint16_t>(planes.colour, planes.colour + count) : std::vector<uint16_t>{};
}

std::vector<uint8_t> M3gEngine::Alpha(M3gHandle image)
{
    M3gImagePlanes planes{};
    const size_t count = PixelCount(image, &planes);
    return planes.alpha ? std::vector<uint8_t>(planes.alpha, planes.alpha + count) : std::vector<uint8_t>{};
}

int32_t M3gEngine::Format(M3gHandle image)
{
    int32_t format = 0;
    m3gImage2D_getFormat(image, &format);
    return format;
}

}  // namespace m3g_test
