/*
 * Tests the smaller lcdui natives: field id setup for the text classes and UIGraphics, the extra
 * check of a text component, alert sounds and the character fitting of StringItem. Several of them
 * depend on order, because field ids can be looked up only once the class is loaded. The tests
 * therefore call the initialisers before and after loading, or load first where the ids are merely
 * needed.
 */
#include "library_natives.h"

#include "kjava_font.h"
#include "lcdui_kit_fixture.h"
#include "led/notification.h"
#include "mx_native_method.h"
#include "vmkit/java_call.h"

#include <vector>

namespace {

const char kTextComponent[] = "javax/microedition/lcdui/TextComponent";

class LibraryNatives : public LcduiKit {
protected:
    void SetUp() override
    {
        LcduiKit::SetUp();
        TevLibraryNatives_register();
    }
};

TEST_F(LibraryNatives, TextClassInitialisersNeedTheirClasses)
{
    for (const char* klass :
         {"javax/microedition/lcdui/TextField", "javax/microedition/lcdui/TextBox", kTextComponent}) {
        // The text classes report 0 for failure and 1 for success, unlike UIGraphics below, which
        // reports -1 and 0.
        EXPECT_EQ(CallInt(klass, "initFieldIds"), 0) << klass;
        vmkitLoadClass(klass);
        EXPECT_EQ(CallInt(klass, "initFieldIds"), 1) << klass;
    }
}

TEST_F(LibraryNatives, TheExtraCheckCallsNothingANativeWasNotGiven)
{
    vmkitLoadClass(kTextComponent);
    ASSERT_EQ(CallInt(kTextComponent, "initFieldIds"), 1);
    VmkitObject component = New(kTextComponent);
    VmkitObject text = vmkitNewStringUtf8("abc");
    // 0 names no check; any other value is not a check of this system, and
    // above all never the address of one.
    for (int check : {0, 1, -1, 0x08048000}) {
        IntField(component, kTextComponent, "extraChkFunc") = check;
        // The log is emptied for each value, so a message from the round before cannot satisfy the
        // search below. The call returns 1 every time, and only the log tells 0 from an unknown
        // check.
        ClearLog();
        VmkitCallResult result = Call(kTextComponent, "extraCheck", component, {5}, {text});
        ASSERT_EQ(result.status, VMKIT_CALL_RETURNED) << check;
        EXPECT_EQ(result.intValue, 1) << check;
        EXPECT_EQ(Log().find("no native check") != std::string::npos, check != 0) << Log();
    }
}

TEST_F(LibraryNatives, AlertTypeSoundsAndUIGraphicsFieldIds)
{
    // The index is type + 1: the entries for -1 and 5 are 0, and those for 0 to 4 are 1. Each
    // accepted type leaves one event, which gives the five counted below.
    const int expected[] = {0, 1, 1, 1, 1, 1, 0};
    for (int type = -1; type <= 5; ++type)
        EXPECT_EQ(CallInt("javax/microedition/lcdui/AlertType", "playSound", {type}), expected[type + 1]) << type;
    EXPECT_EQ(sim::led::Events().size(), 5u);

    EXPECT_EQ(CallInt("javax/microedition/lcdui/UIGraphics", "initFieldIds"), -1);
    // There is no table of ids until the initialiser has succeeded.
    EXPECT_EQ(TevUIGraphics_fieldIds(), nullptr);
    VmkitClass klass = vmkitLoadClass("javax/microedition/lcdui/UIGraphics");
    EXPECT_EQ(CallInt("javax/microedition/lcdui/UIGraphics", "initFieldIds"), 0);
    const int32_t* ids = TevUIGraphics_fieldIds();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], vmkitGetFieldId(klass, "_nClipX", "I"));
    EXPECT_EQ(ids[4], vmkitGetFieldId(klass, "_nId", "I"));
    EXPECT_EQ(ids[6], vmkitGetFieldId(klass, "_nOriginOffsetY", "I"));
}

TEST_F(LibraryNatives, StringItemFitCountStartsAtTheOffset)
{
    const ZvFont* font = kjava_gfx_getFont(2, 0, 0);
    ASSERT_NE(font, nullptr);
    const char16_t wide[] = u"WW";
    const int wideWidth = kjava_gfx_getStringWidth(font, reinterpret_cast<const WCHAR*>(wide), 2);
    const int handle = static_cast<int>(reinterpret_cast<intptr_t>(font));
    // The font handle comes before the string, so this uses CallNative, which takes mixed
    // arguments in their own order.
    auto fit = [&](VmkitObject text, int offset, int width) {
        const VmkitCallResult result = vmkit::CallNative("javax/microedition/lcdui/StringItem", "getFitCharCount",
                                                         {handle, text, offset, width});
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
        return result.intValue;
    };
    VmkitObject text = mxNativeMethod_newStringUtf8("iiiWWWW", 7);
    EXPECT_EQ(fit(nullptr, 0, 100), 0);
    // Counting from offset 3 skips the narrow letters: two W fit in exactly their own width, and
    // one pixel less leaves room for one. An offset at or past the end gives 0 and no exception.
    EXPECT_EQ(fit(text, 3, wideWidth), 2);
    EXPECT_EQ(fit(text, 3, wideWidth - 1), 1);
    EXPECT_EQ(fit(text, 0, 10000), 7);
    EXPECT_EQ(fit(text, 7, 10000), 0);
    EXPECT_EQ(fit(text, 8, 10000), 0);
}

}  // namespace
