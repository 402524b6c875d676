/*
 * Lends the native context of an lcdui Graphics to the vector-graphics kit, one render at a time.
 * Begin and end both try to resolve Java field ids that are still missing, then check the ids, the
 * in-progress flag and the context. A begin passes only while the flag is clear, an end only while
 * it is set. Flag and ids live in one state block, so an id found once serves later calls.
 */
#include "km_gem_render.h"

#include "mx_native_method.h"
#include "mx_sections.h"

namespace {

constexpr uint8_t kGraphicsIdsMissing = 1;
constexpr uint8_t kImageIdsMissing = 2;
constexpr int kGraphicsFields = 8;
constexpr int kImageFields = 4;
constexpr int32_t kUnresolved = -1;

struct FieldName {
    const char* name;
    const char* signature;
};

const FieldName kGraphicsFieldNames[kGraphicsFields] = {
    {"_nId", "I"},    {"_nIdScreen", "I"}, {"_nClipX", "I"},         {"_nClipY", "I"},
    {"_nClipW", "I"}, {"_nClipH", "I"},    {"_nOriginOffsetX", "I"}, {"_nOriginOffsetY", "I"},
};
const FieldName kImageFieldNames[kImageFields] = {
    {"_nId", "I"},
    {"_nWidth", "I"},
    {"_nHeight", "I"},
    {"isOffScreen", "Z"},
};

}  // namespace

// Field ids start unresolved; the kit's first field of a class has id 0, so
// 0 cannot stand for "not yet".
struct kmGemRenderState {
    // A set bit means that class still has to be looked up. It starts at 1 | 2 = 3 and reaches 0
    // once both classes have answered, after which begin and end skip the refresh.
    uint8_t missing;
    int32_t renderInProgress;
    int32_t graphicsIds[kGraphicsFields];
    int32_t imageIds[kImageFields];
};
MX_VMDATA(kmGemRenderState, g_kmGemRender) = {
    kGraphicsIdsMissing | kImageIdsMissing,
    0,
    {kUnresolved, kUnresolved, kUnresolved, kUnresolved, kUnresolved, kUnresolved, kUnresolved, kUnresolved},
    {kUnresolved, kUnresolved, kUnresolved, kUnresolved},
};

namespace {

// Resolves the ids still missing when the class is loaded; true when at
// least one resolved.
bool ResolveIds(const char* className, const FieldName* names, int32_t* ids, int count)
{
    // The class is looked up, not loaded. Before it is loaded the ids stay as they are and the bit
    // stays set, so the next begin or end tries again.
    VmkitClass klass = vmkitFindLoadedClass(className);
    if (!klass)
        return false;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == kUnresolved)
            ids[i] = vmkitGetFieldId(klass, names[i].name, names[i].signature);
        if (ids[i] != kUnresolved)
            any = true;
    }
    return any;
}

void RefreshFieldIds()
{
    kmGemRenderState& s = g_kmGemRender;
    // The two classes resolve independently. With only Graphics loaded, missing goes from 3 to 2,
    // and rendering can start because begin and end test the Graphics bit alone.
    if ((s.missing & kGraphicsIdsMissing) &&
        ResolveIds("javax/microedition/lcdui/Graphics", kGraphicsFieldNames, s.graphicsIds, kGraphicsFields))
        s.missing &= static_cast<uint8_t>(~kGraphicsIdsMissing);
    if ((s.missing & kImageIdsMissing) &&
        ResolveIds("javax/microedition/lcdui/Image", kImageFieldNames, s.imageIds, kImageFields))
        s.missing &= static_cast<uint8_t>(~kImageIdsMissing);
}

// The Graphics' native context, or 0 when there is none to read.
int32_t ContextOf(const VmkitObject* graphics)
{
    // Index 0 is "_nId", so that entry must stay first in kGraphicsFieldNames.
    int32_t id = g_kmGemRender.graphicsIds[0];
    if (!graphics || !*graphics || id == kUnresolved)
        return 0;
    return mxNativeMethod_getIntField(id, *graphics);
}

int Refuse(const char* function, const char* message)
{
    vmkitLogPrintf("%s() - %s.\n", function, message);
    return 0;
}

}  // namespace

int KmGemRenderBegin(const VmkitObject* graphics, ZVT_RenderTarget* target)
{
    constexpr char kFunction[] = "KmGemRenderBegin";
    if (g_kmGemRender.missing)
        RefreshFieldIds();
    if (g_kmGemRender.missing & kGraphicsIdsMissing)
        return Refuse(kFunction, "FID cache not ready");
    if (!target)
        return Refuse(kFunction, "target ptr is NULL");
    if (g_kmGemRender.renderInProgress)
        return Refuse(kFunction, "KmGemRenderEnd has not been called");
    int32_t context = ContextOf(graphics);
    if (context == 0 || context == -1)
        return Refuse(kFunction, "Invalid graphics context");
    if (!ZvGraphicsGetRenderTarget(context, target))
        return 0;
    // Set only after the target was described, so a failed description leaves the way free for
    // another begin without an end.
    g_kmGemRender.renderInProgress = 1;
    return 1;
}

void KmGemRenderEnd(const VmkitObject* graphics)
{
    constexpr char kFunction[] = "KmGemRenderEnd";
    if (g_kmGemRender.missing)
        RefreshFieldIds();
    if (g_kmGemRender.missing & kGraphicsIdsMissing) {
        Refuse(kFunction, "FID cache not ready");
        return;
    }
    if (!g_kmGemRender.renderInProgress) {
        Refuse(kFunction, "KmGemRenderBegin has not been called");
        return;
    }
    int32_t context = ContextOf(graphics);
    if (context == 0 || context == -1) {
        Refuse(kFunction, "Invalid graphics context");
        return;
    }
    // A refused end returns before this point and leaves the render in progress, so further begins
    // are refused until an end succeeds.
    g_kmGemRender.renderInProgress = 0;
}
