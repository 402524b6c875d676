// The vector-graphics natives: lookup by name, the handle conventions of
// every row, the lock around every call, finalization, and documents loaded
// through the stream rows, changed through the DOM rows and rendered into an
// lcdui Graphics.
#include "svg_fixture.h"

#include "allocation_meter.h"
#include "mx_native_method.h"
#include "svg_natives.h"
#include "zv_environment.h"

#include <vmkit/standin.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace svg_test {
namespace {

// At half scale the left rect covers pixels x 0 to 2, y 1 to 4, and the right one x 4 to 7, y 0 to
// 1. The two green rects differ in their top edge: the French-only one would start at row 3, the
// en-GB one starts at row 4, so a green pixel in row 3 would show that the wrong one was drawn.
const char kRects[] =
    "<?xml version=\"1.0\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\" viewBox=\"0 0 16 12\">\n"
    "  <rect id=\"left\" x=\"0\" y=\"2\" width=\"6\" height=\"8\" fill=\"#ff0000\"/>\n"
    "  <g><rect id=\"right\" x=\"8\" y=\"0\" width=\"8\" height=\"4\" fill=\"blue\"/></g>\n"
    "  <rect x=\"10\" y=\"6\" width=\"4\" height=\"6\" fill=\"#0f0\" systemLanguage=\"fr\"/>\n"
    "  <rect x=\"10\" y=\"8\" width=\"4\" height=\"4\" fill=\"#00ff00\" systemLanguage=\"en-GB,fr\"/>\n"
    "  <text font-family=\"Arial\">Hi</text>\n"
    "</svg>\n";

// The colours are in RGB 565, as the canvas stores them. 0x1111 marks pixels that no drawing has
// touched, which lets a grid tell the white background apart from the area outside the viewport.
const std::vector<std::pair<uint16_t, char>> kLegend = {{0xFFFF, '.'}, {0xF800, 'R'}, {0x001F, 'B'},
                                                        {0x07E0, 'G'}, {0x1111, '-'}, {0x0000, 'K'}};

// Compresses in a single call, so the output must have room for everything at once; the 256 spare
// bytes cover the gzip header and trailer and text that hardly shrinks. GzipOf below works in
// pieces instead.
std::string Gzip(const std::string& text)
{
    z_stream z{};
    // Window bits 31 mean 15, the largest window, plus 16, which makes zlib write a gzip wrapper
    // instead of its own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(text.size() + 256, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer was oversized, so it is cut to the bytes really written; otherwise the trailing
    // zeros would be fed to the loader as part of the file.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class SvgNatives : public SvgKit {};

TEST_F(SvgNatives, LookupFindsExactNamesFirstMatchAndSharedBodies)
{
    EXPECT_NE(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"), nullptr);
    // Rows whose work is the same share one function, so equal pointers across classes are
    // expected here. Code that compares natives by address cannot tell such rows apart.
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"),
              ZvExtLibFindNative("fi/hybrid/m2g/CallbackList", "getImage"));
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"),
              ZvExtLibFindNative("fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments"));
    EXPECT_EQ(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getWidth"),
              ZvExtLibFindNative("fi/hybrid/m2g/CallbackList", "getNum"));
    EXPECT_NE(ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getY"),
              ZvExtLibFindNative("fi/hybrid/m2g/SVGRectImpl", "getX"));
    // The same method name of two classes is two natives.
    EXPECT_NE(ZvExtLibFindNative("fi/hybrid/m2g/SVGImageImpl", "create"),
              ZvExtLibFindNative("fi/hybrid/m2g/SVGPathImpl", "create"));
    // Each pair misses a real row narrowly: an unknown method, a class name cut short, a different
    // case, a method that belongs to another class, and a trailing space. A lookup by prefix,
    // without case or by method name alone would find one of them.
    for (const auto& absent : std::vector<std::pair<const char*, const char*>>{
             {"fi/hybrid/m2g/SVGRectImpl", "getZ"},
             {"fi/hybrid/m2g/SVGRectImp", "getX"},
             {"fi/hybrid/m2g/SVGRectImpl", "getx"},
             {"fi/hybrid/m2g/CallbackList", "getX"},
             {"fi/hybrid/m2g/SVGRectImpl", "getX "},
         })
        EXPECT_EQ(ZvExtLibFindNative(absent.first, absent.second), nullptr) << absent.first << "." << absent.second;
}

// Every row with its arguments all -1 (object arguments null) answers 0 and
// never reaches the kit.
template <typename F>
struct Params;
// Matching the function pointer type exposes the parameter types as a pack, so the argument list
// follows the native's declaration and needs no change here when a signature changes.
template <typename R, typename... A>
struct Params<R (*)(A...)> {
    static std::vector<Arg> MinusOne()
    {
        // The pack expands to one argument per parameter: -1 for an HgjI, a null object for any
        // other type.
        return {(std::is_same_v<A, HgjI> ? Arg(-1) : Arg(static_cast<VmkitObject>(nullptr)))...};
    }
};

TEST_F(SvgNatives, EveryRowWithHandleMinusOneAnswersZeroWithoutTheKit)
{
    struct Row {
        const char* klass;
        const char* method;
        std::vector<Arg> args;
    };
    std::vector<Row> rows;
// Expands the binding list into one row per native. The function is named only inside decltype, to
// read its type; the call itself goes by class and method name.
#define SVG_TEST_ROW(klass, method, name, result, params) \
    rows.push_back({name, #method, Params<decltype(&HG_##klass##_##method)>::MinusOne()});
    HGJ_BINDING_OPS(SVG_TEST_ROW)
#undef SVG_TEST_ROW
    // HGContext.create takes no handle: it is the one row that always runs.
    rows.erase(rows.begin() + 1);
    // The erase above works by position and relies on create being the second entry of the list.
    // Finding setMallocFailPattern in its place confirms that order; if the list is rearranged,
    // the index has to follow.
    ASSERT_STREQ(rows[1].method, "setMallocFailPattern");
    // These three names use the body of another row, as the lookup test shows, and are added by
    // hand so that they are called under their own names too.
    rows.push_back({"fi/hybrid/m2g/CallbackList", "getImage", {-1}});
    rows.push_back({"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments", {-1}});
    rows.push_back({"fi/hybrid/m2g/CallbackList", "getNum", {-1}});
    // The operation counter tells whether a call reached the kit. An answer of 0 alone would not,
    // since the kit itself may answer 0.
    const int32_t before = hgjStandinOperationCount();
    for (const Row& row : rows) {
        // getVersion's first argument is a key, not a handle: -1 is its
        // binding identifier (with a null array it answers 0 all the same).
        VmkitCallResult result = Call(row.klass, row.method, row.args);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << row.klass << "." << row.method;
        EXPECT_EQ(result.intValue, 0) << row.klass << "." << row.method;
    }
    // The list holds 118 rows: less create and plus the three added by hand, that is 120. Adding a
    // native to the list changes this number.
    EXPECT_EQ(rows.size(), 120u);                       // with create, finalize and registerFinalizer, 123
    EXPECT_EQ(hgjStandinOperationCount() - before, 1);  // getVersion alone
}

TEST_F(SvgNatives, OtherHandleArgumentsOfMinusOneSkipTheKitToo)
{
    const int32_t context = NewContext();
    const int32_t image = Load(context, kRects);
    const int32_t root = Int(kDocument, "getDocumentElement", {image});
    const int32_t rect = Int(kDocument, "getElementById", {image, String("left")});
    // The receivers must be real, or the calls below would answer 0 because of them and not
    // because of the -1 under test.
    ASSERT_NE(rect, 0);
    const int32_t before = hgjStandinOperationCount();
    // The first call has -1 as the new child, the second as the child to insert before. In that
    // last place -1 is not the same as 0, which means no such child and appends to the end.
    const std::vector<std::pair<const char*, std::vector<Arg>>> calls = {
        {"insertBefore", {root, -1, 0}}, {"insertBefore", {root, rect, -1}}, {"removeChild", {root, -1}}};
    for (const auto& [method, args] : calls)
        EXPECT_EQ(Int(kNode, method, args), 0) << method;
    EXPECT_EQ(Int(kElement, "setRectTrait", {rect, String("viewBox"), -1}), 0);
    EXPECT_EQ(Int(kImage, "focusOn", {image, -1}), 0);
    EXPECT_EQ(Call("fi/hybrid/m2g/SVGMatrixImpl", "mMultiply", {-1, -1}).status, VMKIT_CALL_RETURNED);
    // Render answers nothing, so a normal return and the unchanged counter are all that can be
    // checked. Here the image handle is the -1.
    EXPECT_EQ(Call(kScalable, "render", {1, -1, static_cast<VmkitObject>(nullptr)}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(hgjStandinOperationCount(), before);
}

TEST_F(SvgNatives, GetVersionAnswersOnlyTheBindingKey)
{
    // The sevens make a stray write visible: after a wrong key the array must still hold them, and
    // only the key -1 replaces them with 2, 0, 1.
    VmkitObject out = Ints({7, 7, 7});
    EXPECT_EQ(Int(kContext, "getVersion", {0, out}), 0);
    EXPECT_EQ(Int(kContext, "getVersion", {5, out}), 0);
    // The pointer leads to the array's own storage, so the second comparison sees what the later
    // call wrote without fetching it again.
    auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(out));
    EXPECT_EQ(std::vector<int32_t>(words, words + 3), (std::vector<int32_t>{7, 7, 7}));
    EXPECT_EQ(Int(kContext, "getVersion", {-1, out}), 1);
    EXPECT_EQ(std::vector<int32_t>(words, words + 3), (std::vector<int32_t>{2, 0, 1}));
}

TEST_F(SvgNatives, FinalizeSetsTheHandleToMinusOneAndDestroysOnlyARealObject)
{
    const int32_t context = NewContext();
    VmkitClass klass = vmkitLoadClass(kFinalizer);
    const int field = vmkitGetFieldId(klass, "handle", "I");
    const int32_t rect = Int("fi/hybrid/m2g/SVGRectImpl", "create", {context});
    const int32_t live = hgjStandinLiveObjects(Pointer(context));
    // Covers a handle already finalized, one never set, a live rect, and -1 once more after a real
    // one. The field ends as -1 in each case, but only the rect reaches the kit, with one
    // operation.
    for (int32_t handle : {-1, 0, rect, -1}) {
        VmkitObject proxy = vmkitNewObject(klass);
        mxNativeMethod_setIntField(field, proxy, handle);
        const int32_t before = hgjStandinOperationCount();
        EXPECT_EQ(Call(kFinalizer, "finalize", {}, proxy).status, VMKIT_CALL_RETURNED);
        EXPECT_EQ(mxNativeMethod_getIntField(field, proxy), -1);
        EXPECT_EQ(hgjStandinOperationCount() - before, handle == rect ? 1 : 0) << handle;
    }
    // Exactly one object has gone, the rect; the other three proxies must not have cost the
    // context anything.
    EXPECT_EQ(hgjStandinLiveObjects(Pointer(context)), live - 1);
    EXPECT_EQ(Call(kFinalizer, "registerFinalizer", {}).status, VMKIT_CALL_RETURNED);
}

// Handles are the kit's numbers: positive, and one whose object is gone
// (finalized itself, with its document or with its context) finds nothing,
// so every call on it answers 0 without reaching the kit.
TEST_F(SvgNatives, AClosedHandleFindsNothing)
{
    const int32_t context = NewContext();
    const int32_t image = Load(context, kRects);
    const int32_t rect = Int(kDocument, "getElementById", {image, String("left")});
    const int32_t callbacks = Int(kImage, "getCallbacks", {image});
    const int32_t box = Int("fi/hybrid/m2g/SVGRectImpl", "create", {context});
    for (int32_t handle : {context, image, rect, callbacks, box})
        EXPECT_GT(handle, 0);
    // Taken while the document lives, this shows that the later 0 from the same call comes from
    // closing the image and not from a list that never knew its image.
    EXPECT_EQ(Int("fi/hybrid/m2g/CallbackList", "getImage", {callbacks}), image);

    const int32_t live = hgjStandinLiveObjects(Pointer(context));
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {box});
    // Finalizing twice must be harmless: the second call finds no object, so the live count drops
    // by one and not by two.
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {box});
    EXPECT_EQ(hgjStandinLiveObjects(Pointer(context)), live - 1);
    // A new object does not take the closed number.
    const int32_t next = Int("fi/hybrid/m2g/SVGRectImpl", "create", {context});
    EXPECT_GT(next, 0);
    // If the number were used again, an old proxy still holding it would act on the new object.
    // Keeping closed numbers out of use is what makes a stale handle find nothing.
    EXPECT_NE(next, box);
    // As another handle of a call, the closed one skips the kit as -1 does.
    const int32_t matrix = Int("fi/hybrid/m2g/SVGMatrixImpl", "createValues", {context, 0, 0, 0, 0, 0, 0});
    const int32_t root = Int(kDocument, "getDocumentElement", {image});
    // The counter is read only now, because creating the matrix and fetching the root are
    // themselves kit operations.
    const int32_t afterBox = hgjStandinOperationCount();
    EXPECT_EQ(Call("fi/hybrid/m2g/SVGMatrixImpl", "mMultiply", {matrix, box}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Int(kElement, "setRectTrait", {rect, String("viewBox"), box}), 0);
    EXPECT_EQ(Int(kNode, "removeChild", {root, box}), 0);
    EXPECT_EQ(hgjStandinOperationCount(), afterBox);
    // Since the kit was not reached, no error was recorded either. A stale argument is ignored
    // without a trace in the context.
    EXPECT_EQ(Exception(context), 0);

    // A render target whose surface is closed is no target.
    Canvas canvas(4, 4);
    MakeGraphics(canvas);
    const int32_t surface = Int(kSurface, "create", {context});
    // The surface is bound to the Graphics first and closed afterwards, so what fails below is the
    // closed handle and not a surface that was never set up.
    ASSERT_EQ(Int(kSurface, "initAsGraphics", {surface, canvas.graphics, static_cast<VmkitObject>(nullptr)}), 1);
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {surface});
    const int32_t graphics = Int(kScalable, "create", {context});
    // A render target has three slots: an int array holding the surface's handle, the Graphics,
    // and a third that stays null here.
    VmkitObject target = vmkitNewArray(VMKIT_ARRAY_OBJECT, 3);
    mxNativeMethod_setObjectArrayElement(target, 0, Ints({surface}));
    mxNativeMethod_setObjectArrayElement(target, 1, canvas.graphics);
    EXPECT_EQ(Call(kScalable, "render", {graphics, image, target}).status, VMKIT_CALL_RETURNED);
    std::string message;
    // Unlike a stale handle passed as an argument, a stale surface inside the target array does
    // leave an error, type 2 with this message.
    EXPECT_EQ(Exception(context, &message), 2);
    EXPECT_EQ(message, "no target");

    // Closing the document closes what belongs to it: its callback list and its nodes stop
    // answering, though they were never finalized themselves. The box was closed earlier and still
    // finds nothing.
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {image});
    const int32_t afterImage = hgjStandinOperationCount();
    EXPECT_EQ(Int("fi/hybrid/m2g/SVGRectImpl", "getX", {box}), 0);
    EXPECT_EQ(Int("fi/hybrid/m2g/CallbackList", "getImage", {callbacks}), 0);
    EXPECT_EQ(Int(kDocument, "getDocumentElement", {image}), 0);
    EXPECT_EQ(Int(kNode, "getParentNode", {rect}), 0);
    EXPECT_EQ(hgjStandinOperationCount(), afterImage);

    // Closing the context takes the rest with it. The rect in next was still open until here, and
    // afterwards even asking the context for its last error answers 0.
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {context});
    const int32_t afterContext = hgjStandinOperationCount();
    EXPECT_EQ(Pointer(context), nullptr);
    EXPECT_EQ(Int("fi/hybrid/m2g/SVGRectImpl", "getX", {next}), 0);
    EXPECT_EQ(Int(kContext, "getExceptionType", {context}), 0);
    EXPECT_EQ(Int(kContext, "fetchCmds", {context, Ints({0, 0}), 0, 2}), 0);
    EXPECT_EQ(hgjStandinOperationCount(), afterContext);
}

TEST_F(SvgNatives, FetchCmdsOfAnUnknownContextCallsNothing)
{
    const int32_t context = NewContext();
    VmkitObject out = Ints({0, 0, 0, 0, 0, 0});
    const int32_t before = hgjStandinOperationCount();
    // No context has this number, so the call stops before the kit and the array keeps its zeros,
    // which the comparison at the end relies on.
    EXPECT_EQ(Int(kContext, "fetchCmds", {context + 64, out, 0, 4}), 0);
    EXPECT_EQ(hgjStandinOperationCount(), before);

    // A click on a rectangle queues its command pair, which the array takes
    // at the offset given.
    const int32_t image = Load(context, kRects);
    const int32_t right = Int(kDocument, "getElementById", {image, String("right")});
    // The point is in viewport pixels: at half scale the right rect spans x 4 to 7 and y 0 to 1,
    // so (5, 0) lies inside it. The answer is the handle of the element hit.
    EXPECT_EQ(Int(kImage, "dispatchMouseEvent", {image, 5, 0}), right);
    // Offset 2 with room for 4 words: the queued pair 1 and the element's handle land at indexes 2
    // and 3, and the answer is the number of words written. The words around them stay 0.
    EXPECT_EQ(Int(kContext, "fetchCmds", {context, out, 2, 4}), 2);
    auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(out));
    EXPECT_EQ(std::vector<int32_t>(words, words + 6), (std::vector<int32_t>{0, 0, 1, right, 0, 0}));
    const int32_t callbacks = Int(kImage, "getCallbacks", {image});
    EXPECT_EQ(Int("fi/hybrid/m2g/CallbackList", "getNum", {callbacks}), 1);
    EXPECT_EQ(Int("fi/hybrid/m2g/CallbackList", "getImage", {callbacks}), image);
    EXPECT_EQ(Int("fi/hybrid/m2g/CallbackList", "getElement", {callbacks, 0}), right);
}

TEST_F(SvgNatives, ADocumentRendersAsExactPixelsAndShowsADomChange)
{
    const int32_t context = NewContext();
    const int32_t image = Load(context, kRects);
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    EXPECT_EQ(Int(kImage, "getViewportWidth", {image}), 8);
    // The text's glyphs came through the built-in face.
    EXPECT_EQ(hgjStandinGlyphOutlines(Pointer(context)), 2);

    // The canvas is two columns wider and one row taller than the 8 x 6 viewport, so drawing past
    // its edge would overwrite the marked rim.
    Canvas canvas(10, 7);
    Render(context, image, canvas);
    // viewBox 16 x 12 into 8 x 6: half scale; the French-only rectangle is
    // left out, the one listing en-GB drawn.
    EXPECT_EQ(canvas.Grid(kLegend),
              (std::vector<std::string>{"....BBBB--", "RRR.BBBB--", "RRR.....--", "RRR.....--", "RRR..GG.--",
                                        ".....GG.--", "----------"}));

    // The DOM rows: a colour, a moved rectangle, a removed one.
    const int32_t left = Int(kDocument, "getElementById", {image, String("left")});
    EXPECT_EQ(Int(kElement, "setRGBColorTrait", {left, String("fill"), 0x0000FF}), 1);
    // Moving x from 0 to 2 user units shifts the rect by one pixel, so its three columns become 1
    // to 3.
    EXPECT_EQ(Int(kElement, "setFloatTrait", {left, String("x"), 2.0f}), 1);
    const int32_t right = Int(kDocument, "getElementById", {image, String("right")});
    const int32_t group = Int(kNode, "getParentNode", {right});
    // The answer is the removed child's handle, which stays usable until it is finalized below.
    // Its group is then left with no children.
    EXPECT_EQ(Int(kNode, "removeChild", {group, right}), right);
    Render(context, image, canvas);
    EXPECT_EQ(canvas.Grid(kLegend),
              (std::vector<std::string>{"........--", ".BBB....--", ".BBB....--", ".BBB....--", ".BBB.GG.--",
                                        ".....GG.--", "----------"}));
    EXPECT_EQ(Int(kElement, "getRGBColorTrait", {left, String("fill")}), 0x0000FF);
    // The rect is already out of the tree, so finalizing it here must leave the emptied group fit
    // for the insertion that follows.
    Call("fi/hybrid/commons/NativeProxy", "doFinalize", {right});

    // Children appended after the last one was removed, and a first child
    // moved to the end, keep the list whole.
    const int32_t back = Int(kDocument, "createElementNS",
                             {image, String("http://www.w3.org/2000/svg"), String("rect")});
    ASSERT_NE(back, 0);
    for (const auto& [trait, value] :
         std::vector<std::pair<const char*, float>>{{"x", 8.0f}, {"y", 0.0f}, {"width", 8.0f}, {"height", 4.0f}})
        EXPECT_EQ(Int(kElement, "setFloatTrait", {back, String(trait), value}), 1);
    // A 0 in the last place appends. The group's list is empty at this point, so first and last
    // child both have to be set anew. The rect was given no fill and therefore shows as black.
    EXPECT_EQ(Int(kNode, "insertBefore", {group, back, 0}), back);
    const int32_t root = Int(kDocument, "getDocumentElement", {image});
    // The left rect is already a child of the root, so inserting it again moves it. It overlaps
    // nothing, hence the picture does not change for it and the order has to be checked by walking
    // the list.
    EXPECT_EQ(Int(kNode, "insertBefore", {root, left, 0}), left);
    Render(context, image, canvas);
    EXPECT_EQ(canvas.Grid(kLegend),
              (std::vector<std::string>{"....KKKK--", ".BBBKKKK--", ".BBB....--", ".BBB....--", ".BBB.GG.--",
                                        ".....GG.--", "----------"}));
    int32_t last = 0;
    // Follows the sibling links until 0. A link not repaired when the rect was moved would end the
    // walk at another element or never end it.
    for (int32_t child = Int(kElement, "getFirstElementChild", {root}); child;
         child = Int(kElement, "getNextElementSibling", {child}))
        last = child;
    EXPECT_EQ(last, left);

    // The same document compressed loads to the same pixels.
    const int32_t packed = Load(context, Gzip(kRects), 13);
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    Canvas again(10, 7);
    Render(context, packed, again);
    Canvas plain(10, 7);
    Render(context, Load(context, kRects), plain);
    // Whole pixel buffers are compared, so this also covers the rim outside the viewport.
    EXPECT_EQ(again.pixels, plain.pixels);
}

TEST_F(SvgNatives, BadDocumentsRecordTheirErrorAndKeepNothing)
{
    const int32_t context = NewContext();
    int32_t image = Load(context, "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <rect></svg>");
    EXPECT_EQ(loadError_, 36);  // engine error 6
    // The column counts from 0 and points at the name in the closing tag: two spaces, the six
    // characters of the rect tag, then the two that open the closing tag make 10.
    EXPECT_EQ(loadMessage_, "xml - mismatched tag at line 2, column 10");
    EXPECT_EQ(Int(kDocument, "getDocumentElement", {image}), 0);

    std::string damaged = Gzip(kRects);
    // A gzip header without optional fields is 10 bytes long, so index 10 is the first deflate
    // byte. With all bits set it reads as a last block of type 3, which deflate reserves.
    damaged[10] = static_cast<char>(0xFF);  // a block of the reserved type
    image = Load(context, damaged);
    EXPECT_EQ(loadError_, 42);  // engine error 12
    EXPECT_EQ(loadMessage_, "zlib - invalid block type");
    EXPECT_EQ(Int(kDocument, "getDocumentElement", {image}), 0);

    // A stream region outside the array is refused, nothing read.
    image = Int(kImage, "create", {context});
    EXPECT_EQ(Int(kImage, "openStream", {image, String("x")}), 1);
    // The array has 6 bytes, and offset 4 with length 3 would end at 7, one past it. The whole
    // region is refused rather than cut short, and the context records an error.
    EXPECT_EQ(Int(kImage, "feedStreamData", {image, 1, Bytes("<svg/>"), 4, 3}), 0);
    EXPECT_NE(Exception(context), 0);
}

// One rect of the fill over a 1 x 1 document.
std::string OneRect(const std::string& fill)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\" "
           "fill=\"" +
           fill + "\"/></svg>";
}

// Keeps the top 5, 6 and 5 bits of red, green and blue, dropping the rest without rounding.
// 0xC0C0C0 gives 24, 48 and 24, that is 0xC618.
uint16_t Rgb565(uint32_t rgb)
{
    return static_cast<uint16_t>((rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31));
}

TEST_F(SvgNatives, FillColoursTakeEveryKeywordAndRgbForm)
{
    const int32_t context = NewContext();
    // Percentages scale to 255 and round, so 50% becomes 0x80. Values out of range are clamped:
    // 300 to 255, -5 to 0, 150% to 255. The last five rows are not understood: percentages mixed
    // with numbers, two components, a fraction, five hex digits, and a keyword with a capital.
    // They do not fail the load.
    const struct {
        const char* fill;
        uint32_t rgb;  // drawn; black for a value not understood (the parent's, the initial black)
    } kCases[] = {
        {"black", 0x000000},
        {"silver", 0xC0C0C0},
        {"gray", 0x808080},
        {"white", 0xFFFFFF},
        {"maroon", 0x800000},
        {"red", 0xFF0000},
        {"purple", 0x800080},
        {"fuchsia", 0xFF00FF},
        {"green", 0x008000},
        {"lime", 0x00FF00},
        {"olive", 0x808000},
        {"yellow", 0xFFFF00},
        {"navy", 0x000080},
        {"blue", 0x0000FF},
        {"teal", 0x008080},
        {"aqua", 0x00FFFF},
        {"#c0c0c0", 0xC0C0C0},
        {"#f0f", 0xFF00FF},
        {"rgb(0,128,128)", 0x008080},
        {"rgb( 128 , 0 , 128 )", 0x800080},
        {"rgb(100%, 50%, 0%)", 0xFF8000},
        {"rgb(0%,0%,100%)", 0x0000FF},
        {"rgb(300, -5, 128)", 0xFF0080},
        {"rgb(150%, 0%, 0%)", 0xFF0000},
        {" teal ", 0x008080},
        {"rgb(100%, 0, 0)", 0x000000},
        {"rgb(255,0)", 0x000000},
        {"rgb(1.5,0,0)", 0x000000},
        {"#12345", 0x000000},
        {"Teal", 0x000000},
    };
    for (const auto& c : kCases) {
        const int32_t image = Load(context, OneRect(c.fill), 64);
        ASSERT_EQ(loadError_, 0) << c.fill << ": " << loadMessage_;
        Canvas canvas(1, 1);
        Render(context, image, canvas, 0x123456);
        EXPECT_EQ(canvas.pixels[0], Rgb565(c.rgb)) << c.fill;
    }
}

TEST_F(SvgNatives, TheRootsWidthAndHeightSizeTheViewportAsNumbersOrPercentages)
{
    // A number is in pixels; a percentage (or none, read as 100%) is of the
    // viewport the caller gives, which the viewBox stands for until then.
    const int32_t context = NewContext();
    // The size columns give the viewport, not the root's own area: at 50% by 50% the viewport is
    // still 4 x 2 while the drawing fills a quarter of it. Lengths lose their fraction, so 2.9
    // gives 2. A percentage without a viewBox to stand in counts against 100.
    const struct {
        const char* root;  // the root's attributes
        int32_t width, height;
        // A red rect filling the viewBox, drawn on a canvas ('-') with a white
        // background within the viewport.
        std::vector<std::string> grid;
    } kCases[] = {
        {"width=\"2\" height=\"1\" viewBox=\"0 0 4 2\"", 2, 1, {"RR--", "----"}},
        {"width=\"2.9\" height=\"1px\" viewBox=\"0 0 4 2\"", 2, 1, {"RR--", "----"}},
        {"width=\"100%\" height=\"100%\" viewBox=\"0 0 4 2\"", 4, 2, {"RRRR", "RRRR"}},
        {"viewBox=\"0 0 4 2\"", 4, 2, {"RRRR", "RRRR"}},
        {"width=\"50%\" height=\"50%\" viewBox=\"0 0 4 2\"", 4, 2, {"RR..", "...."}},
        {"width=\"100%\" height=\"50%\" viewBox=\"0 0 4 2\"", 4, 2, {".RR.", "...."}},
        {"width=\"50%\" height=\"3\"", 100, 3, {}},
        {"", 100, 100, {}},
    };
    for (const auto& c : kCases) {
        const std::string document = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.root +
                                     "><rect x=\"0\" y=\"0\" width=\"4\" height=\"2\" fill=\"red\"/></svg>";
        const int32_t image = Load(context, document, 64);
        ASSERT_EQ(loadError_, 0) << c.root << ": " << loadMessage_;
        EXPECT_EQ(Int(kImage, "getViewportWidth", {image}), c.width) << c.root;
        EXPECT_EQ(Int(kImage, "getViewportHeight", {image}), c.height) << c.root;
        // An empty grid marks a case checked for its size only; c.grid[0] below needs at least one
        // row.
        if (c.grid.empty())
            continue;
        Canvas canvas(static_cast<int32_t>(c.grid[0].size()), static_cast<int32_t>(c.grid.size()));
        Render(context, image, canvas);
        EXPECT_EQ(canvas.Grid(kLegend), c.grid) << c.root;
    }
}

TEST_F(SvgNatives, PercentagesOfARectAreOfTheViewportInUserUnits)
{
    // Of the viewBox's width for x and width, of its height for y and
    // height; with no viewBox, of the root's part of the viewport in pixels.
    // The caller sizes the viewport to the 4 x 4 canvas.
    const int32_t context = NewContext();
    // The second case mixes scale and offset: the 8 x 4 viewBox fits the canvas at half scale, two
    // pixels high and centred one pixel down. The rect is at (4, 2) and 2 x 2 in user units, so it
    // fills the one pixel at column 2, row 1 + 1 = 2.
    const struct {
        const char* root;  // the root's attributes
        const char* rect;  // the red rect's
        std::vector<std::string> grid;
        // In user units, before the viewBox is scaled: 50% of 40 is 20 here, although the rect is
        // only two pixels wide on the canvas.
        float box[4];  // its getBBox
    } kCases[] = {
        {"width=\"100%\" height=\"100%\" viewBox=\"0 0 40 40\"",
         "width=\"50%\" height=\"50%\"",
         {"RR..", "RR..", "....", "...."},
         {0, 0, 20, 20}},
        {"width=\"4\" height=\"4\" viewBox=\"0 0 8 4\"",
         "x=\"50%\" y=\"50%\" width=\"25%\" height=\"50%\"",
         {"....", "....", "..R.", "...."},
         {4, 2, 2, 2}},
        {"width=\"4\" height=\"4\"",
         "x=\"25%\" y=\"50%\" width=\"50%\" height=\"25%\"",
         {"....", "....", ".RR.", "...."},
         {1, 2, 2, 1}},
        {"width=\"50%\" height=\"100%\"",
         "width=\"100%\" height=\"50%\"",
         {"RR..", "RR..", "....", "...."},
         {0, 0, 2, 2}},
    };
    for (const auto& c : kCases) {
        const std::string document = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.root +
                                     "><rect id=\"r\" " + c.rect + " fill=\"red\"/></svg>";
        const int32_t image = Load(context, document, 64);
        ASSERT_EQ(loadError_, 0) << c.root << ": " << loadMessage_;
        // Set before rendering, because percentages on the root are taken from this size. With a
        // root width of 50% the root gets 2 of the 4 pixels, and a rect of 100% then means those
        // 2.
        EXPECT_EQ(Int(kImage, "setViewportWidth", {image, 4}), 1);
        EXPECT_EQ(Int(kImage, "setViewportHeight", {image, 4}), 1);
        Canvas canvas(4, 4);
        Render(context, image, canvas);
        EXPECT_EQ(canvas.Grid(kLegend), c.grid) << c.root << " / " << c.rect;
        const int32_t rect = Int(kDocument, "getElementById", {image, String("r")});
        // The box comes back as the handle of a rect object, whose four getters are read one by
        // one. Each native answers in an int, which Float turns back into the number.
        const int32_t box = Int("fi/hybrid/m2g/SVGLocatableElementImpl", "getBBox", {rect});
        const char* getters[4] = {"getX", "getY", "getWidth", "getHeight"};
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(Float(Int("fi/hybrid/m2g/SVGRectImpl", getters[i], {box})), c.box[i])
                << c.root << " / " << c.rect << " " << getters[i];
    }

    // A viewport the caller changes after a render moves the percentages
    // with it.
    const int32_t image = Load(context,
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\">"
                               "<rect width=\"50%\" height=\"100%\" fill=\"red\"/></svg>");
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    Canvas canvas(4, 1);
    EXPECT_EQ(Int(kImage, "setViewportWidth", {image, 4}), 1);
    EXPECT_EQ(Int(kImage, "setViewportHeight", {image, 1}), 1);
    Render(context, image, canvas);
    EXPECT_EQ(canvas.Grid(kLegend), (std::vector<std::string>{"RR.."}));
    // Only the width changes and the document is not loaded again. Half of 2 is one pixel, so a
    // width worked out once and kept from the first render would show here.
    EXPECT_EQ(Int(kImage, "setViewportWidth", {image, 2}), 1);
    // A fresh canvas is needed: on the old one, the pixels of the first render would hide that the
    // last two columns are no longer drawn.
    Canvas narrower(4, 1);
    Render(context, image, narrower);
    EXPECT_EQ(narrower.Grid(kLegend), (std::vector<std::string>{"R.--"}));
}

TEST_F(SvgNatives, FillAndVisibilityInheritAndDisplayNoneHidesTheSubtree)
{
    const int32_t context = NewContext();
    const int32_t image = Load(context,
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"1\">"
                               "<g fill=\"red\">"
                               "<rect x=\"0\" width=\"1\" height=\"1\"/>"
                               "<rect x=\"1\" width=\"1\" height=\"1\" fill=\"inherit\"/>"
                               "<rect x=\"2\" width=\"1\" height=\"1\" fill=\"no-such-colour\"/>"
                               "<g fill=\"none\"><rect x=\"3\" width=\"1\" height=\"1\"/></g>"
                               "<g visibility=\"hidden\"><rect x=\"4\" width=\"1\" height=\"1\"/>"
                               "<rect x=\"5\" width=\"1\" height=\"1\" visibility=\"visible\" fill=\"blue\"/></g>"
                               "</g>"
                               "<rect x=\"6\" width=\"1\" height=\"1\" display=\"none\"/>"
                               "<g display=\"none\"><rect x=\"7\" width=\"1\" height=\"1\" display=\"inline\"/></g>"
                               "<rect x=\"8\" width=\"1\" height=\"1\"/>"
                               "<rect x=\"9\" width=\"1\" height=\"1\" visibility=\"hidden\"/>"
                               "</svg>",
                               64);
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    Canvas canvas(10, 1);
    Render(context, image, canvas);
    // Column by column: 0 to 2 are red, inherited outright, by the keyword, or because the colour
    // is unknown. 3 has no fill and 4 is hidden. 5 is visible again inside the hidden group. 6 and
    // 7 are not displayed, as a child cannot undo its group's display. 8 has the initial black and
    // 9 is hidden.
    EXPECT_EQ(canvas.Grid(kLegend), (std::vector<std::string>{"RRR..B..K."}));
    // Hidden and undisplayed rects are not hit either: the point falls
    // through to nothing.
    for (int32_t x : {4, 6, 7, 9})
        EXPECT_EQ(Int(kImage, "dispatchMouseEvent", {image, x, 0}), 0) << x;
    // The counterpart of the misses above: a rect that makes itself visible inside a hidden group
    // can be hit as well as seen.
    EXPECT_NE(Int(kImage, "dispatchMouseEvent", {image, 5, 0}), 0);
}

// Documents made to exhaust the engine: nesting, inflated size, element
// count. Each is refused with the load's error, early enough that the
// process's memory stays a small multiple of the limits.
std::string Nested(int32_t groups)
{
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"><g fill=\"red\">";
    // Starts at 1 because the head already opened the first group, the one with the fill; the
    // closing loop starts at 0 and closes them all. With the root and the rect the depth is groups
    // + 2.
    for (int32_t i = 1; i < groups; ++i)
        text += "<g>";
    text += "<rect width=\"1\" height=\"1\"/>";
    for (int32_t i = 0; i < groups; ++i)
        text += "</g>";
    return text + "</svg>";
}

// A gzip member of the head, count bytes of filler, then the tail, made in
// pieces so that the inflated size costs no memory here.
std::string GzipOf(const std::string& head, int64_t count, char filler, const std::string& tail)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    std::vector<char> chunk(1 << 16);
    const std::string block(1 << 16, filler);
    // Hands one piece to deflate and collects whatever comes out. The compressor may keep input
    // back until a later piece, so a call can add nothing to out.
    auto feed = [&](const char* data, size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        // A completely filled chunk may mean that more output is waiting, so deflate is called
        // again. Space left over means that this piece has been taken in full.
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    // Sends the same 64 KiB block again and again, with the last one cut to what is left. 16 MiB
    // takes 256 rounds; a count of 0 sends none.
    for (int64_t left = count; left > 0; left -= static_cast<int64_t>(block.size()))
        feed(block.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size()))),
             Z_NO_FLUSH);
    // This call is needed even when the tail is empty, since Z_FINISH is what writes the last
    // block and the gzip trailer.
    feed(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Nine levels of entities, each ten of the one below: 10^9 "lol"s.
std::string BillionLaughs()
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY lol0 \"lol\">";
    // Ten references per level cost under 80 bytes of text, so the whole document stays below 1
    // KiB while its full expansion would be 3 * 10^9 characters.
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&lol" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"><text>&lol9;</text></svg>";
}

TEST_F(SvgNatives, DocumentsTooDeepOrTooLargeAreRefusedWithinABoundedMemory)
{
    const int32_t context = NewContext();
    // At the depth limit (the rect is the 1,024th element down) the
    // document loads and the fill of the outermost group reaches the rect.
    const int32_t deepest = Load(context, Nested(1022), 4096);
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    Canvas canvas(1, 1);
    Render(context, deepest, canvas);
    // The red comes from the outermost group, so the inherited fill has passed through all 1,022
    // groups.
    EXPECT_EQ(canvas.Grid(kLegend), (std::vector<std::string>{"R"}));

    // A small entity, as some editors declare, still loads.
    Load(context,
         "<!DOCTYPE svg [<!ENTITY ns \"http://www.w3.org/2000/svg\">]>"
         "<svg xmlns=\"&ns;\" width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\"/></svg>");
    EXPECT_EQ(loadError_, 0) << loadMessage_;

    // Static, so that the lambda below can use it without a capture.
    static const std::string kRectsHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\">";
    // Each rect is 39 bytes, so the 200,000 of them come to about 7.8 million bytes of plain text.
    // The compressed form is what gets loaded, so the limit has to act on the size after
    // inflating.
    static const std::string kFlood = [] {
        std::string rects;
        for (int i = 0; i < 200000; ++i)
            rects += "<rect width=\"1\" height=\"1\" fill=\"red\"/>";
        return GzipOf(kRectsHead + rects, 0, ' ', "</svg>");
    }();
    const struct {
        const char* name;
        std::string document;
        int32_t error;        // engine error + 30
        const char* message;  // its start
    } kCases[] = {
        {"one level deeper", Nested(1023), 36, "xml - elements nested too deep"},
        {"a hundred thousand levels", GzipOf(Nested(100000), 0, ' ', ""), 36, "xml - elements nested too deep"},
        {"16 MiB of white space", GzipOf(kRectsHead, 16 << 20, ' ', "</svg>"), 31, "document too large"},
        {"200,000 rects", kFlood, 31, "document too large"},
        {"a billion laughs", BillionLaughs(), 36, "xml - limit on input amplification"},
    };
    for (const auto& c : kCases) {
        // A new meter for each case, started after all the documents have been built, so that
        // building them is not measured and only the load and its checks are.
        test_support::AllocationMeter meter;
        // The same context serves every case, so a refused document must also leave it able to
        // take the next one and to record that one's own error.
        const int32_t image = Load(context, c.document, 1 << 16);
        EXPECT_EQ(loadError_, c.error) << c.name << ": " << loadMessage_;
        EXPECT_EQ(loadMessage_.substr(0, std::strlen(c.message)), c.message) << c.name;
        EXPECT_EQ(Int(kDocument, "getDocumentElement", {image}), 0) << c.name;
        // 24 MiB is well below what a full expansion of the entities would need, so the refusal
        // has to come during the load and not after the document has been built.
        EXPECT_LT(meter.Peak(), 24 << 20) << c.name;
    }
}

TEST_F(SvgNatives, TheLockIsBalancedAfterEveryRow)
{
    const int32_t context = NewContext();
    const int32_t image = Load(context, kRects);
    const int32_t rect = Int(kDocument, "getElementById", {image, String("left")});
    const int32_t root = Int(kDocument, "getDocumentElement", {image});
    // All six values are 0, so the matrix has no inverse and the inverse call in the list takes
    // its error path.
    const int32_t matrix = Int("fi/hybrid/m2g/SVGMatrixImpl", "createValues",
                               {context, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    const int32_t path = Int("fi/hybrid/m2g/SVGPathImpl", "create", {context});
    // The list mixes calls that succeed with calls that fail: a parent inserted into its own
    // child, a node that is not a child, and a segment that an empty path does not have. An early
    // return on an error path is where a lock would most easily stay held.
    const std::vector<std::tuple<const char*, const char*, std::vector<Arg>>> calls = {
        {kElement, "getBBox", {rect}},
        {"fi/hybrid/m2g/SVGLocatableElementImpl", "getScreenBBox", {rect}},
        {kNode, "insertBefore", {rect, root, 0}},  // a hierarchy error
        {kNode, "removeChild", {rect, root}},      // not a child
        {"fi/hybrid/m2g/SVGMatrixImpl", "inverse", {matrix}},
        {"fi/hybrid/m2g/SVGPathImpl", "getSegment", {path, 3}},
        {"fi/hybrid/m2g/SVGPathImpl", "lineTo", {path, 1.0f, 2.0f}},
        {kImage, "incrementTime", {image, 0.5f}},
        {kElement, "getTraitNS", {rect, static_cast<VmkitObject>(nullptr), String("fill")}},
        {"fi/hybrid/m2g/SVGSVGElementImpl", "setCurrentScale", {root, 0.0f}},
    };
    for (const auto& [klass, method, args] : calls) {
        Call(klass, method, args);
        // Starting from -1 means that a count which is never filled in fails the comparison with
        // 0.
        int32_t depth = -1, enters = 0, leaves = 0;
        hgjStandinLockCounts(Pointer(context), &depth, &enters, &leaves);
        EXPECT_EQ(depth, 0) << klass << "." << method;
        EXPECT_EQ(enters, leaves) << klass << "." << method;
    }
    // The failures were recorded, never thrown.
    Call(kNode, "insertBefore", {rect, root, 0});
    EXPECT_EQ(Exception(context), 3);
    Call("fi/hybrid/m2g/SVGMatrixImpl", "inverse", {matrix});
    EXPECT_EQ(Exception(context), 20);
    // Only lineTo added a segment; asking for segment 3 of the empty path added none.
    EXPECT_EQ(Int("fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments", {path}), 1);
    // Parameter 1 of the line is its y, the 2.0 given above.
    EXPECT_EQ(Float(Int("fi/hybrid/m2g/SVGPathImpl", "getSegmentParam", {path, 0, 1})), 2.0f);
}

TEST_F(SvgNatives, TransparencyAndAFailingAllocatorAreTheContextsSettings)
{
    const int32_t context = NewContext();
    // An empty document, so the background is all that gets drawn and the result depends on the
    // transparency alone.
    const int32_t image = Load(context, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"1\"/>");
    ASSERT_EQ(loadError_, 0) << loadMessage_;
    // Background white over black: opaque, half (the blend of the
    // channels), and fully transparent (the Graphics' pixels stay).
    const struct {
        // Half of white over black gives 16, 32 and 16 in the three channels: 16 << 11 | 32 << 5 |
        // 16 = 0x8410.
        float alpha;
        uint16_t pixel;
    } cases[] = {{1.0f, 0xFFFF}, {0.5f, 0x8410}, {0.0f, 0x0000}};
    for (const auto& c : cases) {
        Canvas canvas(2, 1);
        // Replaces the canvas's marker value with black, so that the blend has a known colour
        // beneath it and an alpha of 0 must leave exactly 0x0000.
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0x0000);
        MakeGraphics(canvas);
        const int32_t surface = Int(kSurface, "create", {context});
        ASSERT_EQ(Int(kSurface, "initAsGraphics", {surface, canvas.graphics, static_cast<VmkitObject>(nullptr)}),
                  1);
        const int32_t graphics = Int(kScalable, "create", {context});
        // The transparency belongs to this graphics object, so it is set before rendering with it,
        // and each case makes a new one.
        Call(kScalable, "setTransparency", {graphics, c.alpha});
        VmkitObject target = vmkitNewArray(VMKIT_ARRAY_OBJECT, 3);
        mxNativeMethod_setObjectArrayElement(target, 0, Ints({surface}));
        mxNativeMethod_setObjectArrayElement(target, 1, canvas.graphics);
        Call(kScalable, "render", {graphics, image, target});
        EXPECT_EQ(canvas.pixels, (std::vector<uint16_t>{c.pixel, c.pixel})) << c.alpha;
    }

    // Every allocation fails: a create answers 0 and records the failure.
    EXPECT_EQ(Int(kContext, "setMallocFailPattern", {context, Ints({1})}), 1);
    EXPECT_EQ(Int("fi/hybrid/m2g/SVGRectImpl", "create", {context}), 0);
    EXPECT_EQ(Exception(context), 1);
    // Every other one: the first succeeds, the second fails.
    EXPECT_EQ(Int(kContext, "setMallocFailPattern", {context, Ints({0, 1})}), 1);
    EXPECT_NE(Int("fi/hybrid/m2g/SVGRectImpl", "create", {context}), 0);
    // The second create meets the second entry of the pattern, which shows that a rect takes one
    // allocation. If create came to need two, the first call would already fail.
    EXPECT_EQ(Int("fi/hybrid/m2g/SVGRectImpl", "create", {context}), 0);
    // A null array ends the failing, and the create that follows shows the context still works
    // after the earlier failures.
    EXPECT_EQ(Int(kContext, "setMallocFailPattern", {context, static_cast<VmkitObject>(nullptr)}), 1);
    EXPECT_NE(Int("fi/hybrid/m2g/SVGRectImpl", "create", {context}), 0);
}

}  // namespace
}  // namespace svg_test
