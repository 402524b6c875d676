/*
 * Describes a set of Java classes to the kit as constant tables and declares them in one pass.
 * Each field table gives names and JVM type descriptors; kClasses ties a table to a class name, an
 * optional superclass and a field count, and TevLcduiClasses_declare walks it from top to bottom.
 * Natives such as those of Image find their fields by the same name and descriptor, so a spelling
 * changed here must change there too.
 */
#include "lcdui_classes.h"

#include <vmkit/standin.h>

namespace {

// One class to declare. fields may be null only together with a count of 0; otherwise count is the
// length of the array. The tables have static storage, so the pointers stay valid for the whole
// process.
struct ClassSpec {
    const char* name;
    const char* superName;
    const VmkitFieldSpec* fields;
    int32_t count;
};

const VmkitFieldSpec kGraphics[] = {
    {"WIDTH", "I", 0},           {"HEIGHT", "I", 0},          {"_nId", "I", 0},         {"_nIdScreen", "I", 0},
    {"_nClipX", "I", 0},         {"_nClipY", "I", 0},         {"_nClipW", "I", 0},      {"_nClipH", "I", 0},
    {"_nOriginOffsetX", "I", 0}, {"_nOriginOffsetY", "I", 0}, {"_nUpperClipX", "I", 0}, {"_nUpperClipY", "I", 0},
    {"_nUpperClipW", "I", 0},    {"_nUpperClipH", "I", 0},    {"_nRGB", "I", 0},
};
// The Image natives look up _nId as "I" and isOffScreen as "Z"; the latter selects which destroy
// call finalize makes.
const VmkitFieldSpec kImage[] = {
    {"_nId", "I", 0}, {"_nWidth", "I", 0}, {"_nHeight", "I", 0}, {"isOffScreen", "Z", 0}};
const VmkitFieldSpec kFont[] = {{"_nId", "I", 0}, {"isDefault", "Z", 0}};
const VmkitFieldSpec kCanvas[] = {{"_height", "I", 0}};
const VmkitFieldSpec kGameCanvas[] = {{"m_GfxContextID", "I", 0}, {"m_bSuppressGameKey", "Z", 0}};
const VmkitFieldSpec kUiStatuses[] = {{"occupyScreenObject", "Ljava/lang/Object;", 1}};
// Repeats names found in kGraphics because UIGraphics is declared without a superclass and so
// needs entries of its own.
const VmkitFieldSpec kUIGraphics[] = {{"_nClipX", "I", 0},        {"_nClipY", "I", 0}, {"_nClipW", "I", 0},
                                      {"_nClipH", "I", 0},        {"_nId", "I", 0},    {"_nOriginOffsetX", "I", 0},
                                      {"_nOriginOffsetY", "I", 0}};
const VmkitFieldSpec kTextField[] = {{"textComponent", "Ljavax/microedition/lcdui/TextComponent;", 0}};
const VmkitFieldSpec kTextComponent[] = {{"extraChkFunc", "I", 0},
                                         {"tevTextBox", "Lcom/moltra/tev/TevTextBox;", 0}};
// Sprite and TiledLayer name Layer as their superclass, so their own tables leave these fields
// out.
const VmkitFieldSpec kLayer[] = {{"_nId", "I", 0},         {"m_LayerX", "I", 0},      {"m_LayerY", "I", 0},
                                 {"m_LayerWidth", "I", 0}, {"m_LayerHeight", "I", 0}, {"m_LayerFlags", "I", 0}};
const VmkitFieldSpec kSprite[] = {
    {"m_FrameW", "I", 0},
    {"m_FrameH", "I", 0},
    {"m_FrameCols", "I", 0},
    {"m_Sequence", "[I", 0},
    {"m_SequenceCount", "I", 0},
    {"m_SequenceIndex", "I", 0},
    {"m_Transform", "I", 0},
    {"dRefX", "I", 0},
    {"dRefY", "I", 0},
    {"m_RefPixelX", "I", 0},
    {"m_RefPixelY", "I", 0},
    {"collisionRectX", "I", 0},
    {"collisionRectY", "I", 0},
    {"collisionRectW", "I", 0},
    {"collisionRectH", "I", 0},
    {"t_collisionRectX", "I", 0},
    {"t_collisionRectY", "I", 0},
    {"t_collisionRectW", "I", 0},
    {"t_collisionRectH", "I", 0},
};
const VmkitFieldSpec kTiledLayer[] = {
    {"m_FrameCount", "I", 0}, {"m_AnimTileCount", "I", 0}, {"m_GridColumns", "I", 0}, {"m_GridRows", "I", 0}};

// Takes the array by reference so that its length is deduced at compile time: kImage gives 4. A
// plain pointer or nullptr does not compile here, which is why classes without fields write 0 by
// hand.
template <size_t N>
constexpr int32_t Count(const VmkitFieldSpec (&)[N])
{
    return static_cast<int32_t>(N);
}

// A superclass with its own entry comes before its subclasses, as Canvas does before GameCanvas;
// keep that order when adding one. Displayable and Screen appear only as superclass names.
// TextField and TextBox share one field table.
const ClassSpec kClasses[] = {
    {"javax/microedition/lcdui/Graphics", nullptr, kGraphics, Count(kGraphics)},
    {"javax/microedition/lcdui/Image", nullptr, kImage, Count(kImage)},
    {"javax/microedition/lcdui/Font", nullptr, kFont, Count(kFont)},
    {"javax/microedition/lcdui/Canvas", "javax/microedition/lcdui/Displayable", kCanvas, Count(kCanvas)},
    {"javax/microedition/lcdui/game/GameCanvas", "javax/microedition/lcdui/Canvas", kGameCanvas,
     Count(kGameCanvas)},
    {"javax/microedition/midlet/NullDisplayable", "javax/microedition/lcdui/Displayable", nullptr, 0},
    {"com/moltra/micro/lcdui/UiStatuses", nullptr, kUiStatuses, Count(kUiStatuses)},
    {"javax/microedition/lcdui/UIGraphics", nullptr, kUIGraphics, Count(kUIGraphics)},
    {"javax/microedition/lcdui/TextComponent", nullptr, kTextComponent, Count(kTextComponent)},
    {"javax/microedition/lcdui/TextField", nullptr, kTextField, Count(kTextField)},
    {"javax/microedition/lcdui/TextBox", "javax/microedition/lcdui/Screen", kTextField, Count(kTextField)},
    {"javax/microedition/lcdui/AlertType", nullptr, nullptr, 0},
    {"javax/microedition/lcdui/game/Layer", nullptr, kLayer, Count(kLayer)},
    {"javax/microedition/lcdui/game/Sprite", "javax/microedition/lcdui/game/Layer", kSprite, Count(kSprite)},
    {"javax/microedition/lcdui/game/TiledLayer", "javax/microedition/lcdui/game/Layer", kTiledLayer,
     Count(kTiledLayer)},
};

}  // namespace

void TevLcduiClasses_declare()
{
    for (const ClassSpec& c : kClasses)
        vmkitDeclareClass(c.name, c.superName, c.fields, c.count);
}
