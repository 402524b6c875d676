// The appearance natives over the engine stand-in: one table per class of
// (native, arguments) -> exception over every range edge, and what the
// refused calls left unchanged.
#include "m3g_engine_fixture.h"

namespace m3g_test {
namespace {

constexpr char kPolygonMode[] = "javax/microedition/m3g/PolygonMode";
constexpr char kCompositingMode[] = "javax/microedition/m3g/CompositingMode";
constexpr char kFog[] = "javax/microedition/m3g/Fog";
constexpr char kMaterial[] = "javax/microedition/m3g/Material";
constexpr char kTexture2D[] = "javax/microedition/m3g/Texture2D";
constexpr char kAppearance[] = "javax/microedition/m3g/Appearance";
constexpr char kIae[] = "java/lang/IllegalArgumentException";
// Null with the object type already on it, so that an argument list takes it as a reference; a
// bare nullptr or 0 would be of another type.
constexpr VmkitObject kNull = nullptr;

using M3gAppearance = M3gEngine;

TEST_F(M3gAppearance, PolygonAndCompositingModesKeepToTheirConstants)
{
    VmkitObject polygon = New(kPolygonMode);
    VmkitObject compositing = New(kCompositingMode);
    // The rows share one object per class and the getters below read after the whole table has
    // run, so the accepted row of each setter decides what they expect: setCulling refuses 159 and
    // 163, takes 162, and getCulling must answer 162. A new row that is accepted with another
    // value would have to change the matching getter line as well.
    RunTable({
        {kPolygonMode, "setCulling", polygon, {159}, kIae},
        {kPolygonMode, "setCulling", polygon, {163}, kIae},
        {kPolygonMode, "setCulling", polygon, {162}, ""},
        {kPolygonMode, "setShading", polygon, {163}, kIae},
        {kPolygonMode, "setShading", polygon, {166}, kIae},
        {kPolygonMode, "setShading", polygon, {164}, ""},
        {kPolygonMode, "setWinding", polygon, {167}, kIae},
        {kPolygonMode, "setWinding", polygon, {170}, kIae},
        {kPolygonMode, "setWinding", polygon, {169}, ""},
        {kPolygonMode, "setTwoSidedLightingEnable", polygon, {1}, ""},
        {kCompositingMode, "setAlphaThreshold", compositing, {1.1f}, kIae},
        {kCompositingMode, "setAlphaThreshold", compositing, {-0.1f}, kIae},
        {kCompositingMode, "setAlphaThreshold", compositing, {0.5f}, ""},
        {kCompositingMode, "setBlending", compositing, {63}, kIae},
        {kCompositingMode, "setBlending", compositing, {69}, kIae},
        {kCompositingMode, "setBlending", compositing, {64}, ""},
        {kCompositingMode, "setDepthOffset", compositing, {-1.0f, 2.0f}, ""},
        {kCompositingMode, "setDepthWriteEnable", compositing, {0}, ""},
    });
    EXPECT_EQ(Int(kPolygonMode, "getCulling", polygon), 162);
    EXPECT_EQ(Int(kPolygonMode, "getShading", polygon), 164);
    EXPECT_EQ(Int(kPolygonMode, "getWinding", polygon), 169);
    EXPECT_EQ(Int(kPolygonMode, "isTwoSidedLightingEnabled", polygon), 1);
    // Float results come back as their bits in an int, so SWV_BitsFloat turns them into a float
    // again before the comparison. An exact comparison is fine here, since 0.5, -1 and 2 have
    // exact float forms.
    EXPECT_EQ(SWV_BitsFloat(Int(kCompositingMode, "getAlphaThreshold", compositing)), 0.5f);
    EXPECT_EQ(Int(kCompositingMode, "getBlending", compositing), 64);
    EXPECT_EQ(SWV_BitsFloat(Int(kCompositingMode, "getDepthOffsetFactor", compositing)), -1.0f);
    EXPECT_EQ(SWV_BitsFloat(Int(kCompositingMode, "getDepthOffsetUnits", compositing)), 2.0f);
    EXPECT_EQ(Int(kCompositingMode, "isDepthWriteEnabled", compositing), 0);
    // No row touches the depth test, so this reads its starting value and shows that switching
    // depth writes off left the neighbouring flag alone.
    EXPECT_EQ(Int(kCompositingMode, "isDepthTestEnabled", compositing), 1);
}

TEST_F(M3gAppearance, FogAndMaterialColoursAndRanges)
{
    VmkitObject fog = New(kFog);
    VmkitObject material = New(kMaterial);
    // Colours with the top byte set do not fit an int32_t, and a braced list refuses a narrowing
    // constant, hence the casts. The limits themselves belong to the range: density 0 and
    // shininess 128 are taken, while -0.1 and 128.5 are refused. The material's colour targets are
    // bits. setColor takes several at once, as in 1024 | 2048, but neither none nor an unknown
    // one, as in 1024 | 16; getColor refuses 3072, which is the same two bits together, because it
    // can answer for one target only.
    RunTable({
        {kFog, "setColor", fog, {static_cast<int32_t>(0xFF123456)}, ""},
        {kFog, "setDensity", fog, {-0.1f}, kIae},
        {kFog, "setDensity", fog, {0.0f}, ""},
        {kFog, "setMode", fog, {79}, kIae},
        {kFog, "setMode", fog, {82}, kIae},
        {kFog, "setMode", fog, {80}, ""},
        {kFog, "setLinear", fog, {2.0f, 9.0f}, ""},
        {kMaterial, "getColor", material, {3072}, kIae},
        {kMaterial, "getColor", material, {0}, kIae},
        {kMaterial, "setColor", material, {0, 1}, kIae},
        {kMaterial, "setColor", material, {1024 | 16, 1}, kIae},
        {kMaterial, "setColor", material, {1024 | 2048, static_cast<int32_t>(0xFF123456)}, ""},
        {kMaterial, "setShininess", material, {128.5f}, kIae},
        {kMaterial, "setShininess", material, {-1.0f}, kIae},
        {kMaterial, "setShininess", material, {128.0f}, ""},
    });
    // The fog colour loses its top byte on the way: 0xFF123456 went in and 0x123456 comes out.
    EXPECT_EQ(Int(kFog, "getColor", fog), 0x123456);
    EXPECT_EQ(Int(kFog, "getMode", fog), 80);
    EXPECT_EQ(SWV_BitsFloat(Int(kFog, "getDensity", fog)), 0.0f);
    EXPECT_EQ(SWV_BitsFloat(Int(kFog, "getFarDistance", fog)), 9.0f);
    // One setColor call stored 0xFF123456 under two targets, and they keep different parts of it:
    // 1024 answers without the top byte, 2048 with it.
    EXPECT_EQ(Int(kMaterial, "getColor", material, {1024}), 0x123456);
    // Read as an int32_t this colour is negative, so it is compared as unsigned to match the
    // literal.
    EXPECT_EQ(static_cast<uint32_t>(Int(kMaterial, "getColor", material, {2048})), 0xFF123456u);
    // The target 4096 was in no accepted setColor row, so it still has its starting colour.
    EXPECT_EQ(Int(kMaterial, "getColor", material, {4096}), 0);
    EXPECT_EQ(SWV_BitsFloat(Int(kMaterial, "getShininess", material)), 128.0f);
}

TEST_F(M3gAppearance, TexturesAndAppearancePartsAndTheBackground)
{
    // The create natives answer an engine handle and not an object, so each handle is wrapped by
    // Peer before it can be passed on as an argument.
    const M3gHandle image = static_cast<M3gHandle>(Int(kImage2D, "createMutableImage", nullptr, {M3G_RGB, 4, 4}));
    VmkitObject imagePeer = Peer(kImage2D, image);
    VmkitObject texture = Peer(kTexture2D, static_cast<M3gHandle>(Int(kTexture2D, "create", nullptr, {imagePeer})));
    VmkitObject appearance = New(kAppearance);
    VmkitObject background = New(kBackground);
    // Same size as the RGB image above, so that the format is what setImage on the background has
    // to refuse.
    VmkitObject luminance = Peer(
        kImage2D, static_cast<M3gHandle>(Int(kImage2D, "createMutableImage", nullptr, {M3G_LUMINANCE, 4, 4})));
    // Where a native takes two constants, each position has its own range: setFiltering takes 208,
    // 209 but not the same pair swapped. Texture indices are 0 and 1, so 2 and -1 are both out of
    // bounds. A crop may start at a negative position and be empty, but its width and height may
    // not be negative. Null is refused as a texture's image and accepted as an appearance's
    // material.
    RunTable({
        {kTexture2D, "create", nullptr, {kNull}, "java/lang/NullPointerException"},
        {kTexture2D, "setImage", texture, {kNull}, "java/lang/NullPointerException"},
        {kTexture2D, "setFiltering", texture, {209, 208}, kIae},
        {kTexture2D, "setFiltering", texture, {211, 210}, kIae},
        {kTexture2D, "setFiltering", texture, {208, 209}, ""},
        {kTexture2D, "setWrapping", texture, {239, 240}, kIae},
        {kTexture2D, "setWrapping", texture, {240, 242}, kIae},
        {kTexture2D, "setWrapping", texture, {240, 241}, ""},
        {kTexture2D, "setBlending", texture, {223}, kIae},
        {kTexture2D, "setBlending", texture, {229}, kIae},
        {kTexture2D, "setBlending", texture, {228}, ""},
        {kTexture2D, "setBlendColor", texture, {static_cast<int32_t>(0xFF00FF00)}, ""},
        {kAppearance, "getTexture", appearance, {2}, "java/lang/IndexOutOfBoundsException"},
        {kAppearance, "setTexture", appearance, {-1, texture}, "java/lang/IndexOutOfBoundsException"},
        {kAppearance, "setTexture", appearance, {1, texture}, ""},
        {kAppearance, "setFog", appearance, {New(kFog)}, ""},
        {kAppearance, "setMaterial", appearance, {kNull}, ""},
        {kBackground, "setCrop", background, {0, 0, -1, 4}, kIae},
        {kBackground, "setCrop", background, {0, 0, 4, -1}, kIae},
        {kBackground, "setCrop", background, {-3, -2, 0, 0}, ""},
        {kBackground, "setImageMode", background, {34, 32}, kIae},
        {kBackground, "setImageMode", background, {32, 31}, kIae},
        {kBackground, "setImageMode", background, {33, 32}, ""},
        {kBackground, "setImage", background, {luminance}, kIae},
        {kBackground, "setColorClearEnable", background, {0}, ""},
    });
    EXPECT_EQ(Int(kTexture2D, "getLevelFilter", texture), 208);
    EXPECT_EQ(Int(kTexture2D, "getImageFilter", texture), 209);
    EXPECT_EQ(Int(kTexture2D, "getWrappingT", texture), 241);
    EXPECT_EQ(Int(kTexture2D, "getBlending", texture), 228);
    // As with the fog, the top byte is dropped: 0xFF00FF00 reads back as 0x00FF00.
    EXPECT_EQ(Int(kTexture2D, "getBlendColor", texture), 0x00FF00);
    // The refused setImage with null left the image that the texture was created with.
    EXPECT_EQ(static_cast<M3gHandle>(Int(kTexture2D, "getImage", texture)), image);
    EXPECT_EQ(static_cast<M3gHandle>(Int(kAppearance, "getTexture", appearance, {1})), HandleOf(texture));
    // Slot 0 was never set: the row with index -1 was refused and the accepted one went to slot 1.
    // An empty slot answers handle 0.
    EXPECT_EQ(Int(kAppearance, "getTexture", appearance, {0}), 0);
    EXPECT_NE(Int(kAppearance, "getFog", appearance), 0);
    EXPECT_EQ(Int(kBackground, "getCropX", background), -3);
    EXPECT_EQ(Int(kBackground, "getCropWidth", background), 0);
    EXPECT_EQ(Int(kBackground, "getImageModeX", background), 33);
    EXPECT_EQ(Int(kBackground, "isColorClearEnabled", background), 0);
    // Only the colour clear was switched off; the depth clear keeps its starting value of 1.
    EXPECT_EQ(Int(kBackground, "isDepthClearEnabled", background), 1);
    // The luminance image was refused, so the background still has no image and answers 0.
    EXPECT_EQ(Int(kBackground, "getImage", background), 0);
}

}  // namespace
}  // namespace m3g_test
