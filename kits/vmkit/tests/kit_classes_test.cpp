/*
 * Checks the kit's class model on a standalone heap: how fields are laid out and numbered, which
 * declarations are accepted, what loading brings in, and how exceptions are made from class names.
 * The fixture clears declared classes before each test, so tests can reuse the same com/example
 * names. A class is declared first, then loaded, and the loaded class serves for field ids and new
 * objects. Exceptions are read from the pending slot, which a test clears before it judges the
 * next throw.
 */
#include "kit_fixture.h"

#include <cstring>

namespace kits::vmkit::testing {
namespace {

using KitClasses = StandaloneKit;

// Byte and char fields use their byte offset as id. The others count words after the 4-byte class
// pointer, so id = (offset - 4) / 4: stamp at 20 gives 4 and name at 28 gives 6.
TEST_F(KitClasses, FieldIdsAreByteOffsetsForSmallFieldsAndWordIndexesOtherwise)
{
    const VmkitFieldSpec fields[] = {
        {"a", "I", 0},
        {"b", "I", 0},
        {"c", "I", 0},                      // bytes 4, 8, 12
        {"flag", "B", 0},                   // byte 16
        {"ch", "C", 0},                     // bytes 18-19
        {"stamp", "J", 0},                  // bytes 20-27
        {"name", "Ljava/lang/String;", 0},  // bytes 28-31
        {"count", "I", 1},                  // static
    };
    ASSERT_EQ(vmkitDeclareClass("com/example/Rec", nullptr, fields, 8), 0);
    VmkitClass k = vmkitLoadClass("com/example/Rec");
    ASSERT_NE(k, nullptr);
    // The -1 rows show that a lookup needs the right signature as well as the name, and that a
    // static field has no instance id; its address is fetched separately below.
    struct Case {
        const char* name;
        const char* signature;
        int32_t id;
    } cases[] = {
        {"a", "I", 0},   {"c", "I", 2},        {"flag", "B", 16},
        {"ch", "C", 18}, {"stamp", "J", 4},    {"name", "Ljava/lang/String;", 6},
        {"c", "B", -1},  {"missing", "I", -1}, {"count", "I", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vmkitGetFieldId(k, c.name, c.signature), c.id) << c.name << " " << c.signature;
    EXPECT_NE(vmkitStaticFieldAddress(k, "count", "I"), nullptr);

    // A subclass lays its fields after its superclass's and sees them.
    const VmkitFieldSpec more[] = {{"extra", "I", 0}};
    ASSERT_EQ(vmkitDeclareClass("com/example/Sub", "com/example/Rec", more, 1), 0);
    VmkitClass sub = vmkitLoadClass("com/example/Sub");
    EXPECT_EQ(vmkitGetFieldId(sub, "a", "I"), 0);
    // The superclass ends at byte 32, so the new field gets (32 - 4) / 4 = 7.
    EXPECT_EQ(vmkitGetFieldId(sub, "extra", "I"), 7);

    // The object layout the ids promise: a C field set in place leaves its
    // neighbours alone.
    VmkitObject o = vmkitNewObject(sub);
    ASSERT_NE(o, nullptr);
    auto* bytes = reinterpret_cast<uint8_t*>(o);
    bytes[16] = 0x11;
    uint16_t ch = 0x2345;
    std::memcpy(bytes + 18, &ch, 2);
    EXPECT_EQ(bytes[16], 0x11);
    // Byte 17 is the padding that aligns the char to 18; neither write may spill into it.
    EXPECT_EQ(bytes[17], 0);
    VmkitObject text = vmkitNewStringUtf8("x");
    vmkitSetObjectField(o, 6, text);
    // Word 0 is the class pointer, so field id 6 is word 7 of the object, at byte 28. The index
    // relies on 4-byte pointers.
    EXPECT_EQ(reinterpret_cast<VmkitObject*>(o)[7], text);
}

TEST_F(KitClasses, DeclarationsAreCheckedAndCoreClassesKeepTheirLayout)
{
    // Q is no type letter of the JVM, and the second descriptor lacks its closing semicolon.
    const VmkitFieldSpec bad[] = {{"x", "Q", 0}};
    const VmkitFieldSpec unterminated[] = {{"x", "Ljava/lang/String", 0}};
    EXPECT_EQ(vmkitDeclareClass("com/example/A", nullptr, bad, 1), -1);
    EXPECT_EQ(vmkitDeclareClass("com/example/A", nullptr, unterminated, 1), -1);
    EXPECT_EQ(vmkitDeclareClass("java/lang/String", nullptr, nullptr, 0), -1);
    EXPECT_EQ(vmkitDeclareClass(nullptr, nullptr, nullptr, 0), -1);
    // Succeeds only if the two refused declarations of the same name left nothing behind. The
    // repeat after it is refused as a duplicate.
    EXPECT_EQ(vmkitDeclareClass("com/example/A", nullptr, nullptr, 0), 0);
    EXPECT_EQ(vmkitDeclareClass("com/example/A", nullptr, nullptr, 0), -1);
    EXPECT_EQ(vmkitLoadClass("com/example/Unknown"), nullptr);

    // Superclasses that name each other never load.
    ASSERT_EQ(vmkitDeclareClass("com/example/X", "com/example/Y", nullptr, 0), 0);
    // Both declarations pass because a superclass is looked up at load time, not when it is named;
    // X was accepted before Y existed. The cycle therefore shows only in the load.
    ASSERT_EQ(vmkitDeclareClass("com/example/Y", "com/example/X", nullptr, 0), 0);
    EXPECT_EQ(vmkitLoadClass("com/example/X"), nullptr);
}

TEST_F(KitClasses, LoadedStateAndInstanceOf)
{
    // String is already there when the standalone kit starts, while Alert is known but stays
    // unloaded until it is asked for.
    EXPECT_NE(vmkitFindLoadedClass("java/lang/String"), nullptr);
    EXPECT_EQ(vmkitFindLoadedClass("javax/microedition/lcdui/Alert"), nullptr);
    VmkitClass alert = vmkitLoadClass("javax/microedition/lcdui/Alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(vmkitFindLoadedClass("javax/microedition/lcdui/Alert"), alert);
    // Loading a class loads its superclasses.
    VmkitClass displayable = vmkitFindLoadedClass("javax/microedition/lcdui/Displayable");
    ASSERT_NE(displayable, nullptr);
    // Loaded so that the negative check below compares against a real class and not against null.
    VmkitClass form = vmkitLoadClass("javax/microedition/lcdui/Form");

    VmkitObject o = vmkitNewObject(alert);
    EXPECT_TRUE(vmkitIsInstanceOf(o, alert));
    EXPECT_TRUE(vmkitIsInstanceOf(o, displayable));
    EXPECT_TRUE(vmkitIsInstanceOf(o, vmkitFindLoadedClass("java/lang/Object")));
    EXPECT_FALSE(vmkitIsInstanceOf(o, form));
    EXPECT_FALSE(vmkitIsInstanceOf(nullptr, alert));
}

TEST_F(KitClasses, ExceptionsAreThrownByClassNameWithTheirMessage)
{
    struct Case {
        const char* className;
        int32_t result;
    } cases[] = {
        {"java/lang/SecurityException", 0},
        {"java/io/IOException", 0},
        {"javax/microedition/io/ConnectionNotFoundException", 0},
        {"java/lang/String", -1},  // not a Throwable
        {"com/example/NoSuchThing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(vmkitThrowNew(c.className, "why"), c.result);
        VmkitObject e = vmkitPendingException();
        if (c.result != 0) {
            // A refused throw must leave nothing pending, neither the requested exception nor a
            // substitute.
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(vmkitClassName(e->klass), c.className);
        char text[8];
        vmkitStringToUtf8(vmkitThrowableMessage(e), text, sizeof text);
        EXPECT_STREQ(text, "why");
        // Without this the next round could find this exception and take it for its own.
        vmkitClearPendingException();
    }
    // A null message is accepted and stays null; it does not become an empty string.
    EXPECT_EQ(vmkitThrowNew("java/lang/NullPointerException", nullptr), 0);
    EXPECT_EQ(vmkitThrowableMessage(vmkitPendingException()), nullptr);
}

TEST_F(KitClasses, AFullHeapStillGetsItsOutOfMemoryError)
{
    // With the limit at the bytes already in use there is no room for even one element, nor for a
    // new error object within the limit. The error has to become pending all the same.
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(vmkitNewArray(VMKIT_ARRAY_INT, 1), nullptr);
    ASSERT_NE(vmkitPendingException(), nullptr);
    EXPECT_STREQ(vmkitClassName(vmkitPendingException()->klass), "java/lang/OutOfMemoryError");
}

}  // namespace
}  // namespace kits::vmkit::testing
