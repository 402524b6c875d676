// The glue over a recording engine: exceptions by error class, array
// copies, peer finalization and the peer table's compaction, Engine's
// natives and the inflater of the port functions.
#include "m3g_engine_double.h"
#include "m3g_natives_fixture.h"

#include "mx_native_method.h"

#include <m3g/m3g_port.h>
#include <vmkit/standin.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace m3g_test {
namespace {

using m3g_double::Script;

class M3gGlue : public M3gNatives {
protected:
    void SetUp() override
    {
        // The scripted engine is a global that outlives each test, so what an earlier test
        // scripted or recorded is dropped before anything here can call it.
        m3g_double::Reset();
        M3gNatives::SetUp();
        // The classes' own finalizers are the finalizer body with their slot.
        vmkitRegisterNative(kImage2D, "finalize", nullptr, [] { SWV_FinalizePeer(M3G_SLOT_OBJECT3D); });
        vmkitRegisterNative(kGraphics3D, "finalize", nullptr, [] { SWV_FinalizePeer(M3G_SLOT_GRAPHICS3D); });
    }
};

// The native under test runs as the static native Test.run.
int32_t g_errorClass;
// A native run this way takes no arguments, so the error class reaches it through the global
// above.
void ThrowByClass()
{
    SWV_ThrowByErrorClass(g_errorClass);
}

TEST_F(M3gGlue, ErrorClassesThrowTheirExceptionWithAnEmptyMessage)
{
    // Classes 1 to 16 throw. Class 0 and the values just outside, 17 and -1, must throw nothing,
    // which the table writes as an empty name.
    const struct {
        int32_t errorClass;
        const char* exception;
    } kCases[] = {
        {0, ""},
        {1, "java/lang/RuntimeException"},
        {2, "java/lang/OutOfMemoryError"},
        {3, "java/lang/ArithmeticException"},
        {4, "java/lang/RuntimeException"},
        {5, "java/lang/ArithmeticException"},
        {6, "java/lang/ArithmeticException"},
        {7, "java/lang/ArithmeticException"},
        {8, "java/lang/IndexOutOfBoundsException"},
        {9, "java/io/IOException"},
        {10, "java/io/IOException"},
        {11, "java/io/IOException"},
        {12, "java/io/IOException"},
        {13, "java/io/IOException"},
        {14, "java/lang/IllegalStateException"},
        {15, "java/lang/IllegalArgumentException"},
        {16, "java/lang/NullPointerException"},
        {17, ""},
        {-1, ""},
    };
    for (const auto& c : kCases) {
        g_errorClass = c.errorClass;
        VmkitCallResult result{};
        RunAsNative(ThrowByClass, &result);
        EXPECT_EQ(Threw(result), c.exception) << "class " << c.errorClass;
        // Only a call that threw has a message to read.
        if (result.status == VMKIT_CALL_THREW) {
            EXPECT_EQ(Message(result), "") << "class " << c.errorClass;
        }
    }
}

// The first three fields are the input of CopyArray and the others its results. Tests assign a
// braced list of the inputs, which puts every other field back to its default, so no result of an
// earlier copy can pass for a new one. A maxCount of -1 sets no maximum.
struct Copy {
    VmkitObject array = nullptr;
    int32_t elementSize = 1;
    int32_t maxCount = -1;
    int32_t answer = -1;
    void* buffer = nullptr;
    int32_t count = 0;
    std::vector<uint8_t> bytes{};
};
Copy g_copy;

void CopyArray()
{
    // A count that no copy can give: if it is still -7 afterwards, SWV_GetArrayBytes did not write
    // it.
    g_copy.count = -7;
    g_copy.answer = SWV_GetArrayBytes(g_copy.array, g_copy.elementSize, g_copy.maxCount, &g_copy.buffer,
                                      &g_copy.count);
    // The bytes are taken before the release below ends the buffer's use. After that the tests
    // only compare the pointer with null and never read through it.
    if (g_copy.buffer) {
        const uint8_t* data = static_cast<const uint8_t*>(g_copy.buffer);
        g_copy.bytes.assign(data, data + g_copy.count * g_copy.elementSize);
    }
    // Also reached with a null buffer, after a null array or a failed copy.
    SWV_ReleaseArrayBytes(g_copy.array, g_copy.buffer);
}

TEST_F(M3gGlue, ArrayCopiesTakeTheLengthOrTheMaximumAndNullIsNoCopy)
{
    const int32_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    VmkitCallResult result{};

    // Ten ints with a maximum of three: the count is in elements, so 3 is expected, and the bytes
    // are 3 * 4 = 12.
    g_copy = {IntArray(words, 10), 4, 3};
    RunAsNative(CopyArray, &result);
    EXPECT_EQ(g_copy.answer, 1);
    EXPECT_EQ(g_copy.count, 3);
    EXPECT_EQ(g_copy.bytes, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(words),
                                                 reinterpret_cast<const uint8_t*>(words) + 12));

    g_copy = {IntArray(words, 10), 4, -1};
    RunAsNative(CopyArray, &result);
    EXPECT_EQ(g_copy.count, 10);

    // A zero-length array still gets a buffer (of one byte).
    g_copy = {ByteArray(nullptr, 0), 1, -1};
    RunAsNative(CopyArray, &result);
    EXPECT_EQ(g_copy.answer, 1);
    EXPECT_NE(g_copy.buffer, nullptr);
    EXPECT_EQ(g_copy.count, 0);

    // A null array counts as success: the answer is 1 and nothing is thrown, but there is no
    // buffer and the count keeps its marker of -7. A caller therefore has to look at the buffer
    // and not at the answer alone.
    g_copy = {nullptr, 4, -1};
    RunAsNative(CopyArray, &result);
    EXPECT_EQ(g_copy.answer, 1);
    EXPECT_EQ(g_copy.buffer, nullptr);
    EXPECT_EQ(g_copy.count, -7);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
}

TEST_F(M3gGlue, ACopyThatFindsNoMemoryThrowsAndNeverReachesTheEngine)
{
    // Larger than the VM's native memory and than what it may borrow from
    // the Java heap once that is capped.
    VmkitObject big = vmkitNewArray(VMKIT_ARRAY_BYTE, 200 * 1024);
    ASSERT_NE(big, nullptr);
    vmkitSetHeapLimit(vmkitHeapUsed());
    VmkitCallResult result = Call(kImage2D, "createImage", nullptr, {M3G_RGB, 16, 16, big});
    vmkitSetHeapLimit(0);
    EXPECT_EQ(result.status, VMKIT_CALL_NO_NATIVE);  // no class natives over the double

    // The array stays alive through the copy's collection: the heap keeps
    // room for the exception and its message only.
    g_copy = {big, 1, -1};
    vmkitSetHeapLimit(vmkitHeapUsed() + 4096);
    RunAsNative(CopyArray, &result);
    vmkitSetHeapLimit(0);
    EXPECT_EQ(g_copy.answer, 0);
    EXPECT_EQ(g_copy.buffer, nullptr);
    EXPECT_EQ(Threw(result), "java/lang/OutOfMemoryError");
    // Here the message names the function that ran out of memory, whereas exceptions thrown by
    // error class have an empty one.
    EXPECT_EQ(Message(result), "SWV_GetArrayBytes");
    EXPECT_TRUE(Script().calls.empty());
}

// Gives the address of the static field itself, so tests read and write the Java side's value
// directly. The type is int32_t* whatever the signature says; the two helpers below cast it to
// what their field holds.
int32_t* EngineStatic(const char* name, const char* signature)
{
    return static_cast<int32_t*>(vmkitStaticFieldAddress(vmkitLoadClass(kEngine), name, signature));
}

VmkitObject* PeerTableSlot(const char* name)
{
    return reinterpret_cast<VmkitObject*>(EngineStatic(name, "[Ljavax/microedition/m3g/Object3D;"));
}

bool CleanPeerTable()
{
    // A boolean field is read through a single byte, not as the int that the address is typed for.
    return *reinterpret_cast<uint8_t*>(EngineStatic("cleanPeerTable", "Z")) != 0;
}

TEST_F(M3gGlue, FinalizingCompactsThePeerTableToWhatMoreThanItsPeerHolds)
{
    VmkitObject a = Peer(kImage2D, 0x10);
    VmkitObject b = Peer(kImage2D, 0x20);
    VmkitObject c = Peer(kImage2D, 0x30);
    // A count of 1 means that the peer alone holds the object, and such entries leave the table;
    // 0x20 with a count of 2 is held elsewhere too and stays. So of a, b, c only b is left: it
    // moves from slot 1 to slot 0, the slots behind it become null and the length drops from 3 to
    // 1.
    Script().refCounts = {{0x10, 1}, {0x20, 2}, {0x30, 1}};
    VmkitObject table = vmkitNewArray(VMKIT_ARRAY_OBJECT, 4);
    mxNativeMethod_setObjectArrayElement(table, 0, a);
    mxNativeMethod_setObjectArrayElement(table, 1, b);
    mxNativeMethod_setObjectArrayElement(table, 2, c);
    *PeerTableSlot("XOT") = table;
    *EngineStatic("XOTlength", "I") = 3;

    // A peer already finalized still cleans the table.
    VmkitObject gone = Peer(kImage2D, 0);
    EXPECT_EQ(Call(kImage2D, "finalize", gone).status, VMKIT_CALL_RETURNED);
    // Handle 0 has nothing to release, and the reference count lookups are not recorded, so the
    // list stays empty.
    EXPECT_TRUE(Script().calls.empty());
    EXPECT_TRUE(CleanPeerTable());
    EXPECT_EQ(*EngineStatic("XOTlength", "I"), 1);
    auto* elements = static_cast<VmkitObject*>(mxNativeMethod_getArrayData(table));
    EXPECT_EQ(elements[0], b);
    EXPECT_EQ(elements[1], nullptr);
    EXPECT_EQ(elements[2], nullptr);
}

TEST_F(M3gGlue, FinalizingReleasesThePeersReferenceOnceAndLeavesATableBeingRebuilt)
{
    VmkitObject a = Peer(kImage2D, 0x10);
    // With a count of 1 this entry would be dropped if the table were compacted. That the length
    // is still 1 at the end shows that a table in tmpXOT holds compaction back.
    Script().refCounts = {{0x10, 1}};
    VmkitObject table = vmkitNewArray(VMKIT_ARRAY_OBJECT, 1);
    mxNativeMethod_setObjectArrayElement(table, 0, a);
    *PeerTableSlot("XOT") = table;
    *PeerTableSlot("tmpXOT") = vmkitNewArray(VMKIT_ARRAY_OBJECT, 1);
    *EngineStatic("XOTlength", "I") = 1;

    VmkitObject peer = Peer(kGraphics3D, 0x44);
    EXPECT_EQ(Call(kGraphics3D, "finalize", peer).status, VMKIT_CALL_RETURNED);
    // The double records handles in decimal: 0x44 is 68.
    EXPECT_EQ(Script().calls, std::vector<std::string>{"release 68"});
    // The handle is cleared with the release, and a peer with handle 0 releases nothing, so
    // finalizing again could not give up the reference twice.
    EXPECT_EQ(HandleOf(peer), 0u);
    EXPECT_TRUE(CleanPeerTable());
    EXPECT_EQ(*EngineStatic("XOTlength", "I"), 1);
}

TEST_F(M3gGlue, EngineNativesAnswerTheVersionKindsAndReleases)
{
    const char* const kVersion[] = {"getVersionMajor", "getVersionMinor", "getRevisionMajor", "getRevisionMinor",
                                    "getBranchNumber"};
    // The same five words that the double's m3gEngine_getVersion hands out, in the order of the
    // method names above; both lists have to change together.
    const int32_t kWords[] = {2, 2, 0, 434, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Int(kEngine, kVersion[i], nullptr), kWords[i]);

    Script().kinds = {{0x50, M3G_KIND_WORLD}};
    EXPECT_EQ(Int(kEngine, "getPeerClass", nullptr, {0x50}), M3G_KIND_WORLD);
    EXPECT_EQ(Int(kEngine, "noop", nullptr, {12345}), 0);

    // The version natives above have left their own entries in the list, so it is emptied for the
    // exact comparison below, where 0x50 appears as 80.
    Script().calls.clear();
    EXPECT_EQ(Call(kEngine, "releaseHandle", nullptr, {0x50}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Script().calls, std::vector<std::string>{"release 80"});

    // A failing engine operation throws by the class the engine reports.
    Script().answer = 0;
    // An answer of 0 marks the operation as failed, and the glue then asks for the error class; 16
    // is the one that the table of classes maps to NullPointerException.
    Script().errorClass = 16;
    EXPECT_EQ(Threw(Call(kEngine, "releaseHandle", nullptr, {0x50})), "java/lang/NullPointerException");
}

TEST_F(M3gGlue, HandleSlotsAreTheFieldIdsOfEachDeclaringClass)
{
    VmkitClass graphics = vmkitLoadClass(kGraphics3D);
    EXPECT_EQ(M3gHandleFieldTable()[M3G_SLOT_GRAPHICS3D], vmkitGetFieldId(graphics, "swerveHandle", "I"));
    EXPECT_EQ(SWV_GetHandle(Peer(kGraphics3D, 0x1234), M3G_SLOT_GRAPHICS3D), 0x1234u);
    // A null peer reads as handle 0 instead of throwing.
    EXPECT_EQ(SWV_GetHandle(nullptr, M3G_SLOT_GRAPHICS3D), 0u);
    EXPECT_EQ(Threw(Call(kEngine, "cacheFID", nullptr, {0, 9})), "java/lang/IllegalArgumentException");
}

std::vector<uint8_t> Compressed(const std::string& text)
{
    // compressBound gives the largest size the result can have and compress then stores the real
    // one in size. The final resize cuts the unused tail off, so that the data ends where the
    // stream does.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

// Letters that depend on their position, the same in every run. They do not line up with the
// inflater's buffers of 1024: position 0 holds 'a' and position 1024 holds 's', so buffers passed
// on twice or in the wrong order would show in the comparison.
std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

TEST_F(M3gGlue, InflaterPassesFullBuffersOnUntilTheStreamEnds)
{
    const std::string text = Pattern(4096);
    const std::vector<uint8_t> data = Compressed(text);
    SWV_Inflater* inflater = nullptr;
    ASSERT_EQ(SWV_InflateOpen(SWV_INFLATE_TAG, nullptr, &inflater), 1);
    EXPECT_EQ(SWV_InflateData(data.data(), static_cast<int32_t>(data.size()), &inflater), 1);
    // 4096 bytes fill the buffer of 1024 exactly four times, and the end of the stream adds no
    // empty fifth call.
    EXPECT_EQ(Script().sinkCounts, (std::vector<int32_t>{1024, 1024, 1024, 1024}));
    EXPECT_EQ(Script().sinkBytes, text);
    EXPECT_EQ(SWV_InflateClose(&inflater), 1);
    EXPECT_EQ(inflater, nullptr);
}

TEST_F(M3gGlue, InflaterStopsWhenTheSinkRefusesOrTheDataIsBad)
{
    // 3000 bytes are more than one buffer, so the sink is asked, and can refuse, before the stream
    // has ended.
    const std::vector<uint8_t> data = Compressed(Pattern(3000));
    SWV_Inflater* inflater = nullptr;
    ASSERT_EQ(SWV_InflateOpen(SWV_INFLATE_TAG, nullptr, &inflater), 1);
    Script().sinkRefuses = true;
    EXPECT_EQ(SWV_InflateData(data.data(), static_cast<int32_t>(data.size()), &inflater), 0);
    SWV_InflateAbort(&inflater);
    EXPECT_EQ(inflater, nullptr);

    Script().sinkRefuses = false;
    const uint8_t junk[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00, 0x12};
    ASSERT_EQ(SWV_InflateOpen(SWV_INFLATE_TAG, nullptr, &inflater), 1);
    EXPECT_EQ(SWV_InflateData(junk, sizeof junk, &inflater), 0);
    // Bad data fails the call but leaves the inflater open, so it still has to be closed, and
    // closing it succeeds.
    EXPECT_EQ(SWV_InflateClose(&inflater), 1);

    // Another decompressor, or no record at all.
    EXPECT_EQ(SWV_InflateOpen(0x4C5A4D41, nullptr, &inflater), 0);
    EXPECT_EQ(inflater, nullptr);
    // With no inflater behind the pointer, both data and close answer 0.
    EXPECT_EQ(SWV_InflateData(data.data(), 4, &inflater), 0);
    EXPECT_EQ(SWV_InflateClose(&inflater), 0);
}

TEST_F(M3gGlue, PortFunctionsGiveZeroedMemoryAndZlibsAdler32)
{
    EXPECT_EQ(SWV_Malloc(0), nullptr);
    auto* block = static_cast<uint8_t*>(SWV_Malloc(64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 64), std::vector<uint8_t>(64, 0));
    SWV_Memset(block, 0xAB, 64);
    EXPECT_EQ(block[63], 0xAB);
    SWV_Free(block);
    SWV_Free(nullptr);
    const uint8_t bytes[] = "Wikipedia";
    // The length of 9 leaves out the terminating null of the literal; the first argument is the
    // checksum's starting value of 1.
    EXPECT_EQ(SWV_Adler32(1, bytes, 9), 0x11E60398u);
    int context = 0;
    SWV_SetEngineContext(&context);
    EXPECT_EQ(SWV_GetEngineContext(), &context);
    // The context is a local variable here, so the pointer to it must be gone before the test
    // returns.
    SWV_SetEngineContext(nullptr);
}

}  // namespace
}  // namespace m3g_test
