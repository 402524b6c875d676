// The stand-in engine's objects. Every object starts with its binding
// context and its kind; a handle is a number the kit gives the object
// (HandleOf) and looks up again (As), never its address. Objects are laid
// out so that one body answers for several kinds: word 2 is a rectangle's
// x, a path's segment count and a callback list's image; word 4 a
// rectangle's width and a callback list's count.
#pragma once

#include "svg/hgj_binding.h"
#include "svg/svgi.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace svgkit {

enum Kind : int32_t {
    kContext = 1,
    kSurface,
    kSurfaceManager,
    kCallbackList,
    kLibrary,
    kString,
    kScalableGraphics,
    kImage,
    kElement,
    kMatrix,
    kRect,
    kPoint,
    kPath,
};

struct Context;

struct Object {
    Context* context;
    int32_t kind;
    int32_t embedded;  // part of another object: never freed alone
    // The context's list of its live objects, which go with it.
    Object* nextLive;
    Object* prevLive;
    // The object's number once it was handed out; 0 before.
    int32_t handle;
};

// Exception types the Java side maps to its exceptions.
enum ExceptionType : int32_t {
    kNoException = 0,
    kOutOfMemory = 1,
    kIllegalArgument = 2,
    kHierarchyRequest = 3,
    kNotFound = 8,
    kInvalidState = 11,
    kSingularMatrix = 20,
    kEngineError = 30,  // + the core's error code
};

struct Font {
    const char* family;
    const char* fullName;
    const void* data;
};

struct Image;
struct Element;

struct Context : Object {
    int32_t lockDepth;
    int32_t enters;
    int32_t leaves;
    int32_t exceptionType;
    int32_t exceptionDetails;
    char exceptionMessage[256];
    int32_t failPattern[16];
    int32_t failLength;
    uint32_t allocations;
    int32_t liveObjects;
    Object* live;
    svgiIntegrationLayer* layer;
    Font fonts[8];
    int32_t fontCount;
    const char* generic[5];
    int32_t commands[64];
    int32_t commandCount;
    int32_t glyphOutlines;
    Image* loading;         // the document a stream is feeding
    Element* loadingImage;  // the <image> element whose data is decoding
    svgiImageLoader* loader;
};

// One allocation: the record, then the name and the value.
struct Attr {
    char* name;
    char* value;
    Attr* next;
};

// The numbers of a document's view (see ViewTransform).
constexpr int kViewSize = 6;

// What rendering and hit tests read of an element, parsed from its
// attributes on first use after a change.
enum PaintOf : int32_t { kPaintInherited = 0, kPaintNone, kPaintColour };
enum VisibilityOf : int32_t { kVisibilityInherited = 0, kVisible, kHidden };

struct Shape {
    int32_t valid;
    float box[4];     // x, y, width, height as read (see ReadBox)
    int32_t percent;  // bit i: box[i] is a percentage
    // The element's own fill and visibility (inherited when it gives none
    // or one not understood), and whether display is "none".
    int32_t fillOf;      // PaintOf
    uint32_t fill;       // for kPaintColour
    int32_t visibility;  // VisibilityOf
    int32_t displayNone;
    // What the last render or hit test walk found for the element with
    // its ancestors' values: its parent's are always found before it.
    int32_t usedFillOf;  // kPaintNone or kPaintColour
    uint32_t usedFill;
    int32_t usedVisibility;  // kVisible or kHidden
    // The pixel edges under the view last rendered with, so that a render
    // with an unchanged view does no arithmetic on the box.
    int32_t screenValid;
    float screenView[kViewSize];
    int32_t screen[4];  // x0, y0, x1, y1; empty when x1 <= x0 or y1 <= y0
};

struct Element : Object {
    Image* image;
    char* ns;
    char* name;
    Element* parent;
    Element* first;
    Element* last;  // the last child, so a document of many siblings loads in linear time
    Element* next;
    Attr* attrs;
    // The attributes the document gave, laid out after the name in the
    // element's own allocation; a value set later is an allocation of its own.
    char* attrBlock;
    size_t attrBlockSize;
    uint32_t* pixels;  // an <image>'s decoded data
    int32_t pixelWidth;
    int32_t pixelHeight;
    int32_t eventMask;
    float begin;
    float end;
    int32_t conditional;  // has systemLanguage or requiredFormats
    Shape shape;
};

struct Rect : Object {
    float x;  // word 3 (after the embedded flag): see the shared bodies
    float y;
    float width;
    float height;
};

struct Segment {
    int32_t type;  // 'M', 'L', 'Q', 'C', 'Z'
    float params[6];
};

struct Path : Object {
    int32_t count;
    int32_t capacity;
    Segment* segments;
};

struct Callback {
    int32_t type;
    int32_t element;
    int32_t string;
};

struct CallbackList : Object {
    int32_t image;
    int32_t unused;
    int32_t count;
    Callback entries[32];
};

struct Matrix : Object {
    float m[6];  // a, b, c, d, e, f
};

struct Point : Object {
    float x;
    float y;
};

struct StringObject : Object {
    int32_t length;
    char* bytes;
};

struct Library : Object {
    char* generated;
    int32_t generatedLength;
};

struct Surface : Object {
    HgjVmSurface* vm;
    int32_t width;
    int32_t height;
    int32_t bound;
};

struct ScalableGraphics : Object {
    int32_t quality;
    float alpha;
    uint32_t background;
};

struct Image : Object {
    Element* root;
    int32_t viewportWidth;
    int32_t viewportHeight;
    float time;
    float scale;
    float rotate;
    Point translate;
    CallbackList callbacks;
    int32_t modifyCallbacks;
    Element* focus;
    Element* open;  // the element the parser is inside
    svgiXmlParser* parser;
    svgiInflater* inflater;
    int32_t streamState;  // 0 not opened, 1 deciding, 2 gzip header, 3 data, 4 ended
    int32_t compressed;
    uint8_t header[512];
    int32_t headerLength;
    int32_t inText;
    // What the load took so far, against its limits: XML text (after
    // inflating), element memory, elements open.
    int64_t textBytes;
    int64_t elementBytes;
    int32_t depth;
};

// The shared bodies read these words. (The objects derive from Object, so
// they are not standard-layout; GCC lays the derived members out after the
// base as plain structs are.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Rect, x) == offsetof(Path, count));
static_assert(offsetof(Rect, x) == offsetof(CallbackList, image));
static_assert(offsetof(Rect, width) == offsetof(CallbackList, count));
#pragma GCC diagnostic pop

// ---- context.cpp ----
void Count();
void* Alloc(Context* context, size_t size);
void Free(Context* context, void* pointer);
char* Dup(Context* context, const char* text, int32_t length = -1);
void Link(Object* object);
// Frees the object and what it alone owns (not the objects it refers to).
void FreeObject(Object* object);
template <typename T>
T* New(Context* context, Kind kind, size_t extra = 0)
{
    T* made = static_cast<T*>(Alloc(context, sizeof(T) + extra));
    if (!made) {
        return nullptr;
    }
    *made = T{};
    made->context = context;
    made->kind = kind;
    Link(made);
    return made;
}
void Raise(Context* context, int32_t type, const char* format, ...);
void Destroy(Object* object);
// The object's handle (0 for none), numbered on first use.
int32_t HandleOf(Object* object);
// The live object of a handle; null for 0, -1 and a handle whose object is
// gone.
Object* Lookup(int32_t handle);
// Retires the object's handle: it finds nothing from now on.
void Forget(Object* object);
template <typename T>
T* As(int32_t handle)
{
    return static_cast<T*>(Lookup(handle));
}
int32_t NewString(Context* context, const char* text);
void QueueCallback(Image* image, int32_t type, Element* element);
int32_t FloatBits(float value);
float BitsFloat(int32_t bits);

// ---- document.cpp ----
// Visits the element and everything below it in document order, parents
// before their children, without recursion (a document's depth is the
// input's to choose): visit(e) answers whether to go below e. The visit
// must not change the tree.
template <typename E, typename Visit>
void WalkTree(E* root, Visit visit)
{
    E* e = root;
    while (e) {
        if (visit(e) && e->first) {
            e = e->first;
            continue;
        }
        while (e != root && !e->next)
            e = e->parent;
        if (e == root)
            return;
        e = e->next;
    }
}

void DestroyElementTree(Element* element);
void DestroyImage(Image* image);
// What an element or an image owns besides other objects.
void FreeElementParts(Element* element);
void FreeImageParts(Image* image);
const char* AttrValue(const Element* element, const char* name);
// Whether the element's conditions (systemLanguage, requiredFormats) hold,
// not looking at its ancestors.
bool ConditionsHold(const Element* element);
// The element's used fill and visibility from its own shape and its
// parent's used values (defaults for the root): black, visible. False when
// the element and what lies below it are not rendered (display "none",
// conditions that do not hold).
bool Cascade(Element* element);
// The document's view, kViewSize numbers: its transform to the viewport,
// x' = sx x + tx, y' = sy y + ty, as {sx, sy, tx, ty}, then the viewport's
// width and height in user units, which percentages are of.
void ViewTransform(const Image* image, float* m);
bool ParseColor(const char* text, uint32_t* rgb);
// The element's shape, parsed again when an attribute changed.
const Shape& ShapeOf(Element* element);
// A rect element's box {x, y, width, height} on the screen under the view.
void ScreenBox(Element* rect, const float* view, float* box);
// An element's x, y, width and height as numbers, with bit i of `percent`
// set where the i-th is a percentage; 0 where absent or not a number.
void ReadBox(const Element* element, float* box, int32_t* percent);
// That box in user units: a percentage of x or width is of the viewport's
// width in user units ({width, height}), of y or height of its height.
void UserBox(const float* box, int32_t percent, const float* viewport, float* out);
float AttrFloat(const Element* element, const char* name, float otherwise);
// The root's viewBox (x, y, width, height), when it has one of positive size.
bool ViewBox(const Element* root, float* vb);
// The viewport a loaded root sets on one axis: a number is in pixels; a
// percentage or none falls back to the viewBox's size, else 100.
int32_t RootViewport(const Element* root, const char* name, float viewBoxSize);

}  // namespace svgkit
