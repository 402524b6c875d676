// Appearance parts: polygon, compositing, fog and material states with
// their ranges, textures over images, the appearance that holds them, and
// the rest of the background. Their states are kept and read back; the
// renderer draws flat colours only and does not apply them.
#include "engine_internal.h"
#include "image2d.h"
#include "objects.h"
#include "scene.h"
#include "target.h"

namespace m3g {

namespace {

// Creates appearance objects, checks and stores their settings, and links them to one another by
// counted references. A call written out here starts with Begin, resolves its handle, validates
// its arguments and only then writes, so a refused call leaves the object as it was. Links run
// from appearance to its parts and textures, and from texture or background to an image; SetPart
// and the image setters swap such a link, while Give hands one out with a reference for the
// caller. Each create function made from the template writes *out only on success.
template <typename T>
int32_t Create(int32_t kind, M3gHandle* out)
{
    if (!Begin())
        return 0;
    T* object = NewObject<T>(kind);
    if (!object)
        return 0;
    *out = HandleOf(object);
    return 1;
}

// This lookup and those after it may give null, and their callers turn that into M3G_ERROR_NULL
// before they touch a field.
CompositingMode* CompositingModeOf(M3gHandle handle)
{
    return As<CompositingMode>(handle, M3G_KIND_COMPOSITING_MODE);
}

Fog* FogOf(M3gHandle handle)
{
    return As<Fog>(handle, M3G_KIND_FOG);
}

Material* MaterialOf(M3gHandle handle)
{
    return As<Material>(handle, M3G_KIND_MATERIAL);
}

Texture2D* Texture2DOf(M3gHandle handle)
{
    return As<Texture2D>(handle, M3G_KIND_TEXTURE2D);
}

Appearance* AppearanceOf(M3gHandle handle)
{
    return As<Appearance>(handle, M3G_KIND_APPEARANCE);
}

Background* BackgroundOf(M3gHandle handle)
{
    return As<Background>(handle, M3G_KIND_BACKGROUND);
}

// Replaces a held part with the object of the handle (0 clears): -1301 for
// an object of another kind.
int32_t SetPart(Object*& slot, M3gHandle handle, int32_t kind)
{
    // The kind decides what may go into the slot. The slot is typed as a plain Object, so this
    // check is what lets other code treat its content as the expected part.
    Object* part = Lookup(handle, kind);
    if (handle && !part)
        return Fail(M3G_ERROR_ARGUMENT);
    // The new part gains its reference before the old one loses its own. Setting the part that is
    // already held would otherwise risk destroying it between the two steps when the slot has the
    // last reference.
    AddRef(part);
    Release(slot);
    slot = part;
    return 1;
}

// Writes the handle of a held part, or 0 for an empty slot. The reference added here belongs to
// the caller, who has to release it; the slot keeps its own.
void Give(Object* object, M3gHandle* out)
{
    AddRef(object);
    *out = object ? HandleOf(object) : 0;
}

// True for exactly one target bit. A combination such as 1024 | 2048 = 3072 is refused, because a
// read returns a single colour; m3gMaterial_setColor takes combinations and has its own check.
bool IsMaterialTarget(int32_t target)
{
    return target == 1024 || target == 2048 || target == 4096 || target == 8192;
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gPolygonMode_create(M3gHandle* out)
{
    return Create<PolygonMode>(M3G_KIND_POLYGON_MODE, out);
}

// In the setter lines the last two arguments are the condition that refuses a value and the
// expression that is stored. Culling thus takes 160 to 162, shading 164 to 165 and winding 168 to
// 169. The three switches have the condition false, so they refuse no value, and they store 1 for
// anything nonzero: 5 is read back as 1.
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_getCulling, int32_t, culling)
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_getShading, int32_t, shading)
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_getWinding, int32_t, winding)
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_isTwoSidedLightingEnabled, int32_t, twoSided)
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_isLocalCameraLightingEnabled, int32_t,
                 localCamera)
M3G_FIELD_GETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_isPerspectiveCorrectionEnabled, int32_t,
                 perspective)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setCulling, int32_t, culling,
                 value<160 || value> 162, value)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setShading, int32_t, shading,
                 value<164 || value> 165, value)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setWinding, int32_t, winding,
                 value<168 || value> 169, value)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setTwoSidedLightingEnable, int32_t, twoSided,
                 false, value ? 1 : 0)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setLocalCameraLightingEnable, int32_t,
                 localCamera, false, value ? 1 : 0)
M3G_FIELD_SETTER(PolygonMode, M3G_KIND_POLYGON_MODE, m3gPolygonMode_setPerspectiveCorrectionEnable, int32_t,
                 perspective, false, value ? 1 : 0)

int32_t m3gCompositingMode_create(M3gHandle* out)
{
    return Create<CompositingMode>(M3G_KIND_COMPOSITING_MODE, out);
}

// The four switches are normalised to 0 or 1. The alpha threshold must lie in 0 to 1, both ends
// included; its condition is a negated range test, so NaN is refused too, which value < 0 || value
// > 1 would let through. Blending takes 64 to 68. The two depth offset fields have getters only in
// this list, as m3gCompositingMode_setDepthOffset sets them as a pair.
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_isDepthTestEnabled, int32_t,
                 depthTest)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_isDepthWriteEnabled, int32_t,
                 depthWrite)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_isColorWriteEnabled, int32_t,
                 colorWrite)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_isAlphaWriteEnabled, int32_t,
                 alphaWrite)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setDepthTestEnable, int32_t,
                 depthTest, false, value ? 1 : 0)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setDepthWriteEnable, int32_t,
                 depthWrite, false, value ? 1 : 0)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setColorWriteEnable, int32_t,
                 colorWrite, false, value ? 1 : 0)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setAlphaWriteEnable, int32_t,
                 alphaWrite, false, value ? 1 : 0)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setAlphaThreshold, float,
                 alphaThreshold, !(value >= 0.0f && value <= 1.0f), value)
M3G_FIELD_SETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_setBlending, int32_t, blending,
                 value<64 || value> 68, value)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_getBlending, int32_t, blending)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_getAlphaThreshold, float,
                 alphaThreshold)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_getDepthOffsetFactor, float,
                 depthOffsetFactor)
M3G_FIELD_GETTER(CompositingMode, M3G_KIND_COMPOSITING_MODE, m3gCompositingMode_getDepthOffsetUnits, float,
                 depthOffsetUnits)

int32_t m3gFog_create(M3gHandle* out)
{
    return Create<Fog>(M3G_KIND_FOG, out);
}

// The colour keeps its low 24 bits, so 0xFF112233 is stored and read back as 0x112233. Density may
// be 0 or any larger number, while negative values and NaN are refused. The mode is 80 or 81. The
// distances are written by m3gFog_setLinear.
M3G_FIELD_GETTER(Fog, M3G_KIND_FOG, m3gFog_getColor, int32_t, color)
M3G_FIELD_SETTER(Fog, M3G_KIND_FOG, m3gFog_setColor, int32_t, color, false, value & 0xFFFFFF)
M3G_FIELD_SETTER(Fog, M3G_KIND_FOG, m3gFog_setDensity, float, density, !(value >= 0.0f), value)
M3G_FIELD_SETTER(Fog, M3G_KIND_FOG, m3gFog_setMode, int32_t, mode, value<80 || value> 81, value)
M3G_FIELD_GETTER(Fog, M3G_KIND_FOG, m3gFog_getDensity, float, density)
M3G_FIELD_GETTER(Fog, M3G_KIND_FOG, m3gFog_getMode, int32_t, mode)
M3G_FIELD_GETTER(Fog, M3G_KIND_FOG, m3gFog_getNearDistance, float, nearDistance)
M3G_FIELD_GETTER(Fog, M3G_KIND_FOG, m3gFog_getFarDistance, float, farDistance)

int32_t m3gMaterial_create(M3gHandle* out)
{
    return Create<Material>(M3G_KIND_MATERIAL, out);
}

// Shininess takes 0 to 128 with both ends, and the negated test refuses NaN as well. The
// material's four colours have no line here because one pair of functions serves them all,
// selected by target.
M3G_FIELD_GETTER(Material, M3G_KIND_MATERIAL, m3gMaterial_isVertexColorTrackingEnabled, int32_t,
                 vertexColorTracking)
M3G_FIELD_SETTER(Material, M3G_KIND_MATERIAL, m3gMaterial_setShininess, float, shininess,
                 !(value >= 0.0f && value <= 128.0f), value)
M3G_FIELD_SETTER(Material, M3G_KIND_MATERIAL, m3gMaterial_setVertexColorTrackingEnable, int32_t,
                 vertexColorTracking, false, value ? 1 : 0)
M3G_FIELD_GETTER(Material, M3G_KIND_MATERIAL, m3gMaterial_getShininess, float, shininess)

int32_t m3gCompositingMode_setDepthOffset(M3gHandle handle, float factor, float units)
{
    if (!Begin())
        return 0;
    CompositingMode* self = CompositingModeOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    // Factor and units are stored as given; negative values are accepted and no range applies.
    self->depthOffsetFactor = factor;
    self->depthOffsetUnits = units;
    return 1;
}

// Sets both distances in one call and imposes no order between them. It doesn't touch the mode, so
// the distances can be set before or after m3gFog_setMode.
int32_t m3gFog_setLinear(M3gHandle handle, float nearDistance, float farDistance)
{
    if (!Begin())
        return 0;
    Fog* self = FogOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    self->nearDistance = nearDistance;
    self->farDistance = farDistance;
    return 1;
}

// Reads one colour, chosen by a single target bit. An unusable target leaves *argb unwritten.
int32_t m3gMaterial_getColor(M3gHandle handle, int32_t target, int32_t* argb)
{
    if (!Begin())
        return 0;
    Material* self = MaterialOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    // The selection below treats whatever is not one of the first three targets as specular, so it
    // depends on this check to keep other values out.
    if (!IsMaterialTarget(target))
        return Fail(M3G_ERROR_ARGUMENT);
    *argb = target == 1024   ? self->ambient
            : target == 2048 ? self->diffuse
            : target == 4096 ? self->emissive
                             : self->specular;
    return 1;
}

// Writes one colour to each target in the mask: 1024 | 8192 = 9216 sets ambient and specular and
// leaves the other two alone.
int32_t m3gMaterial_setColor(M3gHandle handle, int32_t targets, int32_t argb)
{
    if (!Begin())
        return 0;
    Material* self = MaterialOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    // An empty mask and any bit outside the four targets are refused before a colour changes. With
    // 9217, whose lowest bit is unknown, not even the valid targets are written.
    if (targets == 0 || (targets & ~(1024 | 2048 | 4096 | 8192)) != 0)
        return Fail(M3G_ERROR_ARGUMENT);
    // Colours keep 24 bits, except the diffuse colour's alpha.
    if (targets & 1024)
        self->ambient = argb & 0xFFFFFF;
    // Stores all 32 bits: 0x80FF0000 stays as it is here, while the other targets would keep
    // 0xFF0000.
    if (targets & 2048)
        self->diffuse = argb;
    if (targets & 4096)
        self->emissive = argb & 0xFFFFFF;
    if (targets & 8192)
        self->specular = argb & 0xFFFFFF;
    return 1;
}

// An image is required from the start, and m3gTexture2D_setImage never clears it, so a texture
// that was created successfully keeps having one.
int32_t m3gTexture2D_create(M3gHandle imageHandle, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Image2D* image = As<Image2D>(imageHandle, M3G_KIND_IMAGE2D);
    if (!image)
        return Fail(M3G_ERROR_NULL);
    Texture2D* texture = NewObject<Texture2D>(M3G_KIND_TEXTURE2D);
    if (!texture)
        return 0;
    // Taken after the allocation has succeeded, so the early returns have no reference to give
    // back. The texture owns this one, and the caller may release its own handle to the image.
    AddRef(image);
    texture->image = image;
    *out = HandleOf(texture);
    return 1;
}

// The image handle is given out with a reference for the caller to release.
int32_t m3gTexture2D_getImage(M3gHandle handle, M3gHandle* image)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    Give(self->image, image);
    return 1;
}

int32_t m3gTexture2D_setImage(M3gHandle handle, M3gHandle imageHandle)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    Image2D* image = As<Image2D>(imageHandle, M3G_KIND_IMAGE2D);
    // One error covers both handles. Unlike the setters for appearance parts and for the
    // background image, this one has no value that empties the slot.
    if (!self || !image)
        return Fail(M3G_ERROR_NULL);
    // Adding first keeps the image alive when it is replaced by itself.
    AddRef(image);
    Release(self->image);
    self->image = image;
    return 1;
}

// Takes 224 to 228 and keeps the previous value when refused.
int32_t m3gTexture2D_setBlending(M3gHandle handle, int32_t value)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (value < 224 || value > 228)
        return Fail(M3G_ERROR_ARGUMENT);
    self->blending = value;
    return 1;
}

// Drops the top byte instead of refusing it, so a colour passed with alpha succeeds but reads back
// without it.
int32_t m3gTexture2D_setBlendColor(M3gHandle handle, int32_t value)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    self->blendColor = value & 0xFFFFFF;
    return 1;
}

// Each direction takes 240 or 241, independently of the other. Both are checked before either is
// stored, so one bad argument can't leave the pair half changed.
int32_t m3gTexture2D_setWrapping(M3gHandle handle, int32_t wrapS, int32_t wrapT)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (wrapS < 240 || wrapS > 241 || wrapT < 240 || wrapT > 241)
        return Fail(M3G_ERROR_ARGUMENT);
    self->wrapS = wrapS;
    self->wrapT = wrapT;
    return 1;
}

// The ranges differ: the level filter takes 208 to 210, the image filter only 209 and 210. So
// (208, 210) is accepted and (210, 208) is refused, which matters when the arguments are swapped
// by mistake.
int32_t m3gTexture2D_setFiltering(M3gHandle handle, int32_t levelFilter, int32_t imageFilter)
{
    if (!Begin())
        return 0;
    Texture2D* self = Texture2DOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (levelFilter < 208 || levelFilter > 210 || imageFilter < 209 || imageFilter > 210)
        return Fail(M3G_ERROR_ARGUMENT);
    self->levelFilter = levelFilter;
    self->imageFilter = imageFilter;
    return 1;
}

M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getBlending, int32_t, blending)
M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getBlendColor, int32_t, blendColor)
M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getWrappingS, int32_t, wrapS)
M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getWrappingT, int32_t, wrapT)
M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getLevelFilter, int32_t, levelFilter)
M3G_FIELD_GETTER(Texture2D, M3G_KIND_TEXTURE2D, m3gTexture2D_getImageFilter, int32_t, imageFilter)

#define M3G_APPEARANCE_PART(getter, setter, field, kind) \
    int32_t getter(M3gHandle handle, M3gHandle* part)    \
    {                                                    \
        if (!Begin())                                    \
            return 0;                                    \
        Appearance* self = AppearanceOf(handle);         \
        if (!self)                                       \
            return Fail(M3G_ERROR_NULL);                 \
        Give(self->field, part);                         \
        return 1;                                        \
    }                                                    \
    int32_t setter(M3gHandle handle, M3gHandle part)     \
    {                                                    \
        if (!Begin())                                    \
            return 0;                                    \
        Appearance* self = AppearanceOf(handle);         \
        if (!self)                                       \
            return Fail(M3G_ERROR_NULL);                 \
        return SetPart(self->field, part, kind);         \
    }

M3G_APPEARANCE_PART(m3gAppearance_getCompositingMode, m3gAppearance_setCompositingMode, compositingMode,
                    M3G_KIND_COMPOSITING_MODE)
M3G_APPEARANCE_PART(m3gAppearance_getFog, m3gAppearance_setFog, fog, M3G_KIND_FOG)
M3G_APPEARANCE_PART(m3gAppearance_getMaterial, m3gAppearance_setMaterial, material, M3G_KIND_MATERIAL)
M3G_APPEARANCE_PART(m3gAppearance_getPolygonMode, m3gAppearance_setPolygonMode, polygonMode, M3G_KIND_POLYGON_MODE)

int32_t m3gAppearance_getTexture(M3gHandle handle, int32_t unit, M3gHandle* texture)
{
    if (!Begin())
        return 0;
    Appearance* self = AppearanceOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    // There are two texture units, 0 and 1. The test must come before the array access, and it
    // reports an index error, not an argument error.
    if (unit < 0 || unit > 1)
        return Fail(M3G_ERROR_INDEX);
    // An empty unit is no failure: the call succeeds with handle 0.
    Give(self->textures[unit], texture);
    return 1;
}

// Handle 0 empties the unit. The unit is checked first, so a bad unit together with a bad texture
// gives the index error. SetPart then checks the kind and swaps the references.
int32_t m3gAppearance_setTexture(M3gHandle handle, int32_t unit, M3gHandle texture)
{
    if (!Begin())
        return 0;
    Appearance* self = AppearanceOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (unit < 0 || unit > 1)
        return Fail(M3G_ERROR_INDEX);
    return SetPart(self->textures[unit], texture, M3G_KIND_TEXTURE2D);
}

// Gives 0 when no image is set, which is a normal state for a background; otherwise the caller
// receives a reference.
int32_t m3gBackground_getImage(M3gHandle handle, M3gHandle* image)
{
    if (!Begin())
        return 0;
    Background* self = BackgroundOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    Give(self->image, image);
    return 1;
}

// Sets or, with handle 0, removes the image. Since a new image resets the crop, a caller that
// wants its own crop has to call m3gBackground_setCrop afterwards.
int32_t m3gBackground_setImage(M3gHandle handle, M3gHandle imageHandle)
{
    if (!Begin())
        return 0;
    Background* self = BackgroundOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    Image2D* image = As<Image2D>(imageHandle, M3G_KIND_IMAGE2D);
    // Only the RGB and RGBA formats may serve as a background. The null test on image has to stand
    // before the format reads, and handle 0 skips the whole condition so that clearing succeeds.
    if (imageHandle && (!image || (image->format != M3G_RGB && image->format != M3G_RGBA)))
        return Fail(M3G_ERROR_ARGUMENT);
    // The same order as in SetPart, so setting the current image again doesn't drop its last
    // reference.
    AddRef(image);
    Release(self->image);
    self->image = image;
    // The crop starts out as the full image: one of 128 by 64 gives (0, 0, 128, 64). On removal
    // there is no size to take, and the old crop stays readable.
    if (image) {
        self->crop[0] = self->crop[1] = 0;
        self->crop[2] = image->width;
        self->crop[3] = image->height;
    }
    return 1;
}

// Each axis has its own mode, 32 or 33. A bad value for one axis leaves both unchanged.
int32_t m3gBackground_setImageMode(M3gHandle handle, int32_t modeX, int32_t modeY)
{
    if (!Begin())
        return 0;
    Background* self = BackgroundOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (modeX < 32 || modeX > 33 || modeY < 32 || modeY > 33)
        return Fail(M3G_ERROR_ARGUMENT);
    self->modeX = modeX;
    self->modeY = modeY;
    return 1;
}

// The position may be negative and isn't compared with the image size, so the rectangle may reach
// outside the image. Only negative extents are refused; a width or height of 0 is stored.
int32_t m3gBackground_setCrop(M3gHandle handle, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Begin())
        return 0;
    Background* self = BackgroundOf(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    if (width < 0 || height < 0)
        return Fail(M3G_ERROR_ARGUMENT);
    self->crop[0] = x;
    self->crop[1] = y;
    self->crop[2] = width;
    self->crop[3] = height;
    return 1;
}

// The crop array is laid out as x, y, width, height, the order in which m3gBackground_setImage and
// m3gBackground_setCrop fill it. A change to that order has to be made in all three places.
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getCropX, int32_t, crop[0])
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getCropY, int32_t, crop[1])
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getCropWidth, int32_t, crop[2])
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getCropHeight, int32_t, crop[3])
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getImageModeX, int32_t, modeX)
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_getImageModeY, int32_t, modeY)
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_isColorClearEnabled, int32_t, colorClear)
M3G_FIELD_GETTER(Background, M3G_KIND_BACKGROUND, m3gBackground_isDepthClearEnabled, int32_t, depthClear)
}
