// The native methods of the vector-graphics engine's Java binding. Its
// classes are not in the VM's ROM image, so the VM finds their natives by
// class and method name here when it links them.
#include "zv_environment.h"

#include "mx_native_fatal.h"

#include <cstring>

namespace {

// One row a native: (short class name, method, class name). The short name
// only makes the native's function name unique.
// clang-format off
#define ZV_EXTLIB_NATIVES(X, NOTHING) \
    X(HGContext, getVersion, "fi/hybrid/commons/HGContext") \
    X(HGContext, create, "fi/hybrid/commons/HGContext") \
    X(HGContext, setMallocFailPattern, "fi/hybrid/commons/HGContext") \
    X(HGContext, fetchCmds, "fi/hybrid/commons/HGContext") \
    X(HGContext, getExceptionType, "fi/hybrid/commons/HGContext") \
    X(HGContext, getExceptionMessageSize, "fi/hybrid/commons/HGContext") \
    X(HGContext, getExceptionMessage, "fi/hybrid/commons/HGContext") \
    X(HGContext, getExceptionDetails, "fi/hybrid/commons/HGContext") \
    X(NativeProxy, doFinalize, "fi/hybrid/commons/NativeProxy") \
    X(NativeProxyNativeFinalizer, finalize, "fi/hybrid/commons/platforms/NativeProxyNativeFinalizer") \
    NOTHING(NativeProxyNativeFinalizer, registerFinalizer, "fi/hybrid/commons/platforms/NativeProxyNativeFinalizer") \
    X(Surface, create, "fi/hybrid/commons/surface/Surface") \
    X(Surface, initAsGraphics, "fi/hybrid/commons/surface/Surface") \
    X(Surface, deinit, "fi/hybrid/commons/surface/Surface") \
    X(Surface, bindGraphics, "fi/hybrid/commons/surface/Surface") \
    X(Surface, bindBackBuffer, "fi/hybrid/commons/surface/Surface") \
    X(Surface, bindIntArray, "fi/hybrid/commons/surface/Surface") \
    X(Surface, setGeometry, "fi/hybrid/commons/surface/Surface") \
    X(Surface, unbind, "fi/hybrid/commons/surface/Surface") \
    X(Surface, flush, "fi/hybrid/commons/surface/Surface") \
    X(SurfaceManager, create, "fi/hybrid/commons/surface/SurfaceManager") \
    X(CallbackList, getImage, "fi/hybrid/m2g/CallbackList") \
    X(CallbackList, clear, "fi/hybrid/m2g/CallbackList") \
    X(CallbackList, getNum, "fi/hybrid/m2g/CallbackList") \
    X(CallbackList, getType, "fi/hybrid/m2g/CallbackList") \
    X(CallbackList, getElement, "fi/hybrid/m2g/CallbackList") \
    X(CallbackList, getString, "fi/hybrid/m2g/CallbackList") \
    X(DocumentImpl, createElementNS, "fi/hybrid/m2g/DocumentImpl") \
    X(DocumentImpl, getDocumentElement, "fi/hybrid/m2g/DocumentImpl") \
    X(DocumentImpl, getElementById, "fi/hybrid/m2g/DocumentImpl") \
    X(Library, create, "fi/hybrid/m2g/Library") \
    X(Library, destroyString, "fi/hybrid/m2g/Library") \
    X(Library, getStringBytes, "fi/hybrid/m2g/Library") \
    X(Library, generateRandomSVG, "fi/hybrid/m2g/Library") \
    X(Library, getGeneratedSVG, "fi/hybrid/m2g/Library") \
    X(NodeImpl, getNamespaceURI, "fi/hybrid/m2g/NodeImpl") \
    X(NodeImpl, getLocalName, "fi/hybrid/m2g/NodeImpl") \
    X(NodeImpl, getParentNode, "fi/hybrid/m2g/NodeImpl") \
    X(NodeImpl, insertBefore, "fi/hybrid/m2g/NodeImpl") \
    X(NodeImpl, removeChild, "fi/hybrid/m2g/NodeImpl") \
    X(ScalableGraphicsImpl, create, "fi/hybrid/m2g/ScalableGraphicsImpl") \
    X(ScalableGraphicsImpl, setRenderingQuality, "fi/hybrid/m2g/ScalableGraphicsImpl") \
    X(ScalableGraphicsImpl, setTransparency, "fi/hybrid/m2g/ScalableGraphicsImpl") \
    X(ScalableGraphicsImpl, setBackgroundColor, "fi/hybrid/m2g/ScalableGraphicsImpl") \
    X(ScalableGraphicsImpl, render, "fi/hybrid/m2g/ScalableGraphicsImpl") \
    X(SVGAnimationElementImpl, beginElementAt, "fi/hybrid/m2g/SVGAnimationElementImpl") \
    X(SVGAnimationElementImpl, endElementAt, "fi/hybrid/m2g/SVGAnimationElementImpl") \
    X(SVGElementImpl, getFirstElementChild, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getNextElementSibling, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getId, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setId, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getTraitNS, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setTraitNS, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getFloatTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setFloatTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getMatrixTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setMatrixTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getRectTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setRectTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getPathTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setPathTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, getRGBColorTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setRGBColorTrait, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGElementImpl, setEventCallbacks, "fi/hybrid/m2g/SVGElementImpl") \
    X(SVGImageImpl, create, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, initSkeleton, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getDocument, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, dispatchMouseEvent, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, activate, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, focusOn, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, incrementTime, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getViewportWidth, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getViewportHeight, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, setViewportWidth, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, setViewportHeight, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, openStream, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, closeStream, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, feedStreamData, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, feedStreamEnd, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, setStreamError, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getCallbacks, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, setModifyCallbacks, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getCurrentTime, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGImageImpl, getTimeUntilNextChange, "fi/hybrid/m2g/SVGImageImpl") \
    X(SVGLocatableElementImpl, getBBox, "fi/hybrid/m2g/SVGLocatableElementImpl") \
    X(SVGLocatableElementImpl, getScreenCTM, "fi/hybrid/m2g/SVGLocatableElementImpl") \
    X(SVGLocatableElementImpl, getScreenBBox, "fi/hybrid/m2g/SVGLocatableElementImpl") \
    X(SVGMatrixImpl, createValues, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, getComponent, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, mMultiply, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, mTranslate, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, mScale, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, mRotate, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGMatrixImpl, inverse, "fi/hybrid/m2g/SVGMatrixImpl") \
    X(SVGPathImpl, create, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, getNumberOfSegments, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, getSegment, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, getSegmentParam, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, moveTo, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, lineTo, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, quadTo, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, curveTo, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPathImpl, close, "fi/hybrid/m2g/SVGPathImpl") \
    X(SVGPointImpl, getX, "fi/hybrid/m2g/SVGPointImpl") \
    X(SVGPointImpl, getY, "fi/hybrid/m2g/SVGPointImpl") \
    X(SVGPointImpl, setX, "fi/hybrid/m2g/SVGPointImpl") \
    X(SVGPointImpl, setY, "fi/hybrid/m2g/SVGPointImpl") \
    X(SVGRectImpl, create, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, getX, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, getY, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, getWidth, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, getHeight, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, setX, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, setY, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, setWidth, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGRectImpl, setHeight, "fi/hybrid/m2g/SVGRectImpl") \
    X(SVGSVGElementImpl, getCurrentScale, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, setCurrentScale, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, getCurrentRotate, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, setCurrentRotate, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, getCurrentTranslate, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, getCurrentTime, "fi/hybrid/m2g/SVGSVGElementImpl") \
    X(SVGSVGElementImpl, setCurrentTime, "fi/hybrid/m2g/SVGSVGElementImpl")
// clang-format on

// The engine's binding is not part of this build. Each native ends the run
// with a fatal error that names it, so that no MIDlet goes on with a result
// the engine never computed.
#define ZV_EXTLIB_UNAVAILABLE(shortName, method, className)                                          \
    void shortName##_##method()                                                                      \
    {                                                                                                \
        mxNativeMethod_fatal(className "." #method ": the vector-graphics engine is not available"); \
    }
// The binding registers no finalizer of its own: this native does nothing.
#define ZV_EXTLIB_NOTHING(shortName, method, className) \
    void shortName##_##method() {}

// Expands the list for the first time, into one function definition a row. The function's name is
// the short name, an underscore and the method, so (Library, create) becomes Library_create. Rows
// under X get the body that ends the run, and the row under NOTHING gets the empty one. The
// definitions must come before kNatives, which takes their addresses. Listing the same short name
// and method twice would define a function twice and stop the build.
ZV_EXTLIB_NATIVES(ZV_EXTLIB_UNAVAILABLE, ZV_EXTLIB_NOTHING)

struct ExtLibNative {
    // Written with slashes between the packages, as in "fi/hybrid/m2g/Library"; a lookup has to
    // use the same form. Null marks the end of the table.
    const char* className;
    const char* methodName;
    // A common type for storage only. A function with another signature must be cast back to its
    // real type before it is called.
    void (*function)();
};

// Builds the function's name by the same pasting as the definitions above, so the row for
// (Library, create) holds "create" and &Library_create. The comma at the end separates it from the
// next row.
#define ZV_EXTLIB_ROW(shortName, method, className) {className, #method, &shortName##_##method},

// Expands the list a second time, now with the same macro for both kinds of row, so that the
// native that does nothing can be found too. Rows keep the order of the list, and a row's position
// is also its index in g_handed. The null row at the end stops the searches, which carry no count.
const ExtLibNative kNatives[] = {
    ZV_EXTLIB_NATIVES(ZV_EXTLIB_ROW, ZV_EXTLIB_ROW){nullptr, nullptr, nullptr},
};

}  // namespace

// The extra one is the closing null row. Since g_handed has ZV_EXTLIB_NATIVE_COUNT entries, this
// check keeps the index of each real row within it. Whoever adds or removes a list row must change
// the constant as well, or the build stops here.
static_assert(sizeof(kNatives) / sizeof(kNatives[0]) == ZV_EXTLIB_NATIVE_COUNT + 1);

// The functions handed over for the rows (null: the row's stand-in). Set
// once at the program's start, before any VM run, and read-only after;
// not VM-side state, so a new run keeps it.
static void (*g_handed[ZV_EXTLIB_NATIVE_COUNT])();

// Gives the function for a class and method: the one handed over if there is one, otherwise the
// row's own. Only the two names are compared, not a signature, so overloads of a method could not
// be told apart here.
void* ZvExtLibFindNative(const char* className, const char* methodName)
{
    if (!className || !methodName)
        return nullptr;
    for (const ExtLibNative* row = kNatives; row->className; ++row) {
        // Both names must match exactly, case included. The method alone would not do: getX, for
        // example, is listed for SVGPointImpl and for SVGRectImpl.
        if (std::strcmp(row->className, className) == 0 && std::strcmp(row->methodName, methodName) == 0) {
            // The distance from the table's start is the row's index. HGContext.create is the
            // second row, so it reads g_handed[1].
            void (*handed)() = g_handed[row - kNatives];
            return reinterpret_cast<void*>(handed ? handed : row->function);
        }
    }
    // Null means that the pair is not in the table at all. A listed native whose engine function
    // was not handed over still yields a pointer, and calling it ends the run with the fatal
    // error, except for registerFinalizer, which just returns.
    return nullptr;
}

// Replaces the whole set of functions handed over and returns how many table rows now have one.
// The order of the given rows need not follow the table, as each is placed by its names.
int ZvExtLibSetNatives(const ZvExtLibNativeRow* rows, int count)
{
    // Clearing first means that a second call does not add to the first: rows it leaves out fall
    // back to their own functions. A call with null rows or a count of 0 therefore undoes an
    // earlier one and returns 0.
    for (auto& handed : g_handed)
        handed = nullptr;
    int taken = 0;
    // Testing rows in the condition lets null through as an empty list, whatever count says; a
    // negative count does no work either.
    for (int i = 0; rows && i < count; ++i) {
        // An entry lacking a name or the function is passed over and not counted. This also keeps
        // null out of the strcmp calls below.
        if (!rows[i].className || !rows[i].methodName || !rows[i].function)
            continue;
        // An entry whose names match no row runs through to the null row and is dropped without a
        // message; the caller sees it only in a lower result.
        for (const ExtLibNative* row = kNatives; row->className; ++row) {
            if (std::strcmp(row->className, rows[i].className) == 0 &&
                std::strcmp(row->methodName, rows[i].methodName) == 0) {
                // Counts a row only when it is first filled. Given Library.create twice and one
                // unknown name, the result is 1, not 3 or 2.
                if (!g_handed[row - kNatives])
                    ++taken;
                // Stored even if the row is already filled, so of two entries for the same native
                // the later one wins. Only the pointer is kept; the caller's rows and their
                // strings are not needed after the return.
                g_handed[row - kNatives] = rows[i].function;
                break;
            }
        }
    }
    // Equal to ZV_EXTLIB_NATIVE_COUNT exactly when every row has a function handed over,
    // registerFinalizer included.
    return taken;
}
