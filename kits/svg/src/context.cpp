// Binding contexts: the allocator (with its failure pattern), the recursive
// lock, the exception state, the engine core's services to the integration
// layer, strings, libraries, callback lists and the EGL and OpenVG binding
// templates.
#include "kit.h"
#include "svg/standin.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace svgkit {

namespace {

// These counters and preset errors belong to the process, not to a context, so contexts share them
// and a test should compare differences rather than absolute values.
int32_t g_operations = 0;
int32_t g_eglError = 0x3000;
int32_t g_vgError = 0;
int32_t g_bindingCalls = 0;

// The live objects by handle. Handles are numbers, not addresses: an address
// need not fit the Java side's int, and a stale one would be read as an
// object. Numbers count up from 1 and are not reused while the count lasts,
// so a closed handle finds nothing.
std::unordered_map<int32_t, Object*> g_handles;
// The last number given out, not the highest one live: HandleOf steps on from here, and 0 means
// that none has been given yet.
int32_t g_lastHandle = 0;

// Decides whether the allocation about to happen must fail. The pattern is read cyclically: with
// {0, 0, 1}, calls 0 and 1 succeed, call 2 fails, and call 5 fails again as 5 % 3 is 2. A null
// context or an empty pattern does not fail and is not counted.
bool FailsNow(Context* context)
{
    if (!context || context->failLength == 0)
        return false;
    const uint32_t n = context->allocations++;
    return context->failPattern[n % static_cast<uint32_t>(context->failLength)] != 0;
}

}  // namespace

// The HG_ entries call this first, before any argument check, so a rejected call counts too. The
// hgjKit and hgjStandin functions do not count themselves.
void Count()
{
    ++g_operations;
}

// Every block carries its size in front so that realloc can copy.
void* Alloc(Context* context, size_t size)
{
    // The pattern is asked before the heap, so a test gets the same null result as from a real
    // shortage. Callers must test for null; no exception is raised here.
    if (FailsNow(context))
        return nullptr;
    // Blocks come zeroed, which Dup relies on for its terminator. A size of 0 becomes 1, so that
    // null means failure and not an empty request.
    return std::calloc(1, size ? size : 1);
}

void Free(Context*, void* pointer)
{
    std::free(pointer);
}

// Copies length bytes, or up to the terminator when length is negative. The result belongs to the
// caller and goes back through Free. Null comes back both for null text and for a failed
// allocation, so a caller that must tell them apart checks text first, as NewString does.
char* Dup(Context* context, const char* text, int32_t length)
{
    if (!text)
        return nullptr;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // The extra byte is not written below: it is the terminator, already 0 because Alloc clears
    // the block.
    char* copy = static_cast<char*>(Alloc(context, n + 1));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Sets the type and the message but leaves exceptionDetails alone; svgiCore_error is the one that
// fills in the details. A message longer than the context's buffer is cut by vsnprintf and still
// terminated.
void Raise(Context* context, int32_t type, const char* format, ...)
{
    // The first failure of an operation is the one the Java side sees.
    if (!context || context->exceptionType != kNoException)
        return;
    context->exceptionType = type;
    va_list args;
    va_start(args, format);
    std::vsnprintf(context->exceptionMessage, sizeof context->exceptionMessage, format, args);
    va_end(args);
}

// Gives an object its number on first request and the same number on later ones. Null gives 0, so
// a creating entry can return HandleOf(made) whether or not the allocation worked.
int32_t HandleOf(Object* object)
{
    if (!object)
        return 0;
    if (object->handle == 0) {
        // Positive only: 0 and -1 mean no object on the Java side. After the
        // last number the count starts again, past those still held.
        do {
            // The wrap goes to 1, not 0. After INT32_MAX with 1 and 2 still held, the loop passes
            // both and settles on 3.
            g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
        } while (g_handles.count(g_lastHandle) != 0);
        object->handle = g_lastHandle;
        g_handles.emplace(g_lastHandle, object);
    }
    return object->handle;
}

// Turns a number from the Java side back into an object. Zero, negative and forgotten numbers give
// null; the kind is not checked, so callers that need a certain kind look at it themselves, as
// hgjKitContextValid does.
Object* Lookup(int32_t handle)
{
    if (handle <= 0)
        return nullptr;
    const auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : found->second;
}

// Takes the object out of the table so that its number finds nothing from now on. It must run
// before the memory is freed, or Lookup would return a dangling pointer. An object without a
// number is accepted.
void Forget(Object* object)
{
    if (object->handle != 0)
        g_handles.erase(object->handle);
    object->handle = 0;
}

// Carries a float through an int unchanged: 1.0f becomes 0x3F800000. The copy by memcpy avoids the
// undefined behaviour of reading a float through an int pointer.
int32_t FloatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(int32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Makes a string object with its own copy of the text and returns its handle. A result of 0 has
// two meanings: null text, with no exception raised, or a failed allocation, with kOutOfMemory
// pending.
int32_t NewString(Context* context, const char* text)
{
    if (!text)
        return 0;
    auto* s = New<StringObject>(context, kString);
    if (!s) {
        Raise(context, kOutOfMemory, "out of memory");
        return 0;
    }
    s->bytes = Dup(context, text);
    s->length = static_cast<int32_t>(std::strlen(text));
    if (!s->bytes) {
        // The object exists but its text does not, so it is taken back before reporting. It has no
        // number yet, which Forget allows.
        Destroy(s);
        Raise(context, kOutOfMemory, "out of memory");
        return 0;
    }
    return HandleOf(s);
}

// Records one event in two places: the image's callback list and the context's command queue that
// HG_HGContext_fetchCmds drains. Each has its own limit, and an event that finds one full is
// dropped there without an error while the other may still take it.
void QueueCallback(Image* image, int32_t type, Element* element)
{
    CallbackList& list = image->callbacks;
    if (list.count < static_cast<int32_t>(sizeof list.entries / sizeof list.entries[0]))
        list.entries[list.count++] = {type, HandleOf(element), 0};
    Context* c = image->context;
    // Room for both words is checked at once, so the queue holds whole pairs of type and element
    // handle and not a type without its element.
    if (c->commandCount + 2 <= static_cast<int32_t>(sizeof c->commands / sizeof c->commands[0])) {
        c->commands[c->commandCount++] = type;
        c->commands[c->commandCount++] = HandleOf(element);
    }
}

// Puts the object at the head of its context's list of live objects. Destroying the context walks
// this list, so an object that is not linked would not be released with it. The object's context
// must be set before the call.
void Link(Object* object)
{
    Context* c = object->context;
    object->prevLive = nullptr;
    object->nextLive = c->live;
    if (c->live)
        c->live->prevLive = object;
    c->live = object;
    ++c->liveObjects;
}

// Releases one object without asking whether it may go: what its kind owns first, then its place
// in the live list, its number and its memory. The checks for embedded parts and attached elements
// are in Destroy. The kind must match the real type, since the casts below trust it.
void FreeObject(Object* object)
{
    Context* c = object->context;
    switch (object->kind) {
    case kString: Free(c, static_cast<StringObject*>(object)->bytes); break;
    case kLibrary: Free(c, static_cast<Library*>(object)->generated); break;
    case kPath: Free(c, static_cast<Path*>(object)->segments); break;
    case kSurface: std::free(static_cast<Surface*>(object)->vm); break;
    case kImage: {
        auto* image = static_cast<Image*>(object);
        // Its embedded parts go with it.
        Forget(&image->translate);
        // The embedded parts can have numbers of their own. They lie inside the image's memory, so
        // their numbers must stop resolving before that memory is freed.
        Forget(&image->callbacks);
        FreeImageParts(image);
        break;
    }
    case kElement: FreeElementParts(static_cast<Element*>(object)); break;
    default: break;
    }
    // Without a predecessor the object is the head of the list, so the context's head pointer
    // moves on instead. The teardown loop in Destroy ends because of this step.
    if (object->prevLive)
        object->prevLive->nextLive = object->nextLive;
    else
        c->live = object->nextLive;
    if (object->nextLive)
        object->nextLive->prevLive = object->prevLive;
    --c->liveObjects;
    Forget(object);
    Free(c, object);
}

// The entry for releasing an object of whatever kind. Null and embedded parts are ignored, since
// an embedded part lives and dies with its image.
void Destroy(Object* object)
{
    if (!object || object->embedded)
        return;
    switch (object->kind) {
    case kContext: {
        auto* c = static_cast<Context*>(object);
        // Everything the context made goes with it.
        while (c->live)
            FreeObject(c->live);
        // The layer goes after the objects and before the context: deinit receives the context as
        // its core, so that memory must still be there.
        if (c->layer) {
            c->layer->deinit(c->layer, reinterpret_cast<SvgiCore*>(c));
            c->layer->destroy(c->layer);
        }
        // The context is not in its own live list, so its number is removed here and not by
        // FreeObject.
        Forget(c);
        std::free(c);
        return;
    }
    case kImage: DestroyImage(static_cast<Image*>(object)); return;
    case kElement: {
        auto* e = static_cast<Element*>(object);
        // Only a detached element is freed with its subtree; one in a
        // document lives as long as the document.
        if (e->parent || (e->image && e->image->root == e))
            return;
        DestroyElementTree(e);
        return;
    }
    default: FreeObject(object); return;
    }
}

}  // namespace svgkit

using namespace svgkit;

// ---- The engine core's services to the integration layer ----------------------------------

extern "C" {

void* svgiCore_alloc(SvgiCore* core, uint32_t size)
{
    return Alloc(reinterpret_cast<Context*>(core), size);
}

// Takes its turn in the failure pattern like Alloc does. On failure the old block stays valid and
// still belongs to the caller. Bytes gained by growing are not zeroed, unlike those from
// svgiCore_alloc.
void* svgiCore_realloc(SvgiCore* core, void* pointer, uint32_t size)
{
    if (FailsNow(reinterpret_cast<Context*>(core)))
        return nullptr;
    return std::realloc(pointer, size ? size : 1);
}

void svgiCore_free(SvgiCore* core, void* pointer)
{
    Free(reinterpret_cast<Context*>(core), pointer);
}

void svgiCore_error(SvgiCore* core, int32_t code, const char* format, ...)
{
    auto* c = reinterpret_cast<Context*>(core);
    if (!c || c->exceptionType != kNoException)
        return;
    // The engine's code is added to kEngineError for the type, so the Java side can tell these
    // from the exceptions of Raise, and kept as it is in the details.
    c->exceptionType = kEngineError + code;
    c->exceptionDetails = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(c->exceptionMessage, sizeof c->exceptionMessage, format, args);
    va_end(args);
}

int32_t svgiCore_hasError(SvgiCore* core)
{
    return reinterpret_cast<Context*>(core)->exceptionType != kNoException;
}

// Adds a font to the context's fixed table. The family, full name and data are kept as pointers,
// not copied, so they must outlive the context. A missing argument or a full table records error
// 13 and returns 0.
int32_t svgiCore_registerFont(SvgiCore* core, const char* family, const char* fullName, const void* data,
                              const char* const* attributes)
{
    auto* c = reinterpret_cast<Context*>(core);
    if (!family || !data || !attributes ||
        c->fontCount == static_cast<int32_t>(sizeof c->fonts / sizeof c->fonts[0])) {
        svgiCore_error(core, 13, "font %s not registered", fullName ? fullName : "?");
        return 0;
    }
    c->fonts[c->fontCount++] = {family, fullName, data};
    return 1;
}

// Compares whole names, case included. A null family ends the loop at once and gives 0.
int32_t svgiCore_findFont(SvgiCore* core, const char* family)
{
    auto* c = reinterpret_cast<Context*>(core);
    for (int32_t i = 0; family && i < c->fontCount; ++i) {
        if (std::strcmp(c->fonts[i].family, family) == 0)
            return 1;
    }
    return 0;
}

// Reads exactly five pointers from the array and keeps them without copying, so the names must
// stay valid as long as the context uses them.
void svgiCore_setGenericFonts(SvgiCore* core, const char* const* families)
{
    auto* c = reinterpret_cast<Context*>(core);
    for (int i = 0; i < 5; ++i)
        c->generic[i] = families[i];
}

// Both traps do nothing, so control returns from svgiCore_trapRaise to its caller, and errors
// travel through the exception state instead.
void svgiCore_trapSet(SvgiCore*) {}
void svgiCore_trapRaise(SvgiCore*) {}

// ---- Kit functions the runtime calls ----------------------------------------------------

void* hgjKitMalloc(void* context, uint32_t size)
{
    return Alloc(static_cast<Context*>(context), size);
}

void hgjKitFree(void* context, void* pointer)
{
    Free(static_cast<Context*>(context), pointer);
}

// Encodes UTF-16 units as terminated UTF-8 in a block from the context's allocator, which the
// caller frees. Form 2 is the one accepted; other forms, a negative count, or null units with a
// positive count give null. A count of 0 gives an empty string.
char* hgjPlatformGetStringEncoded(void* context, const uint16_t* units, int32_t count, int32_t form)
{
    if (form != 2 || count < 0 || (count > 0 && !units))
        return nullptr;
    // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
    // takes four for its two units. The last byte is for the terminator.
    char* out = static_cast<char*>(Alloc(static_cast<Context*>(context), static_cast<size_t>(count) * 3 + 1));
    if (!out)
        return nullptr;
    char* at = out;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        // A surrogate pair is one character of four bytes; a lone
        // surrogate is written as it stands, as Java's own encoder does.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The ++i
            // consumes the second unit, so the loop does not encode it again.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
            *at++ = static_cast<char>(0xF0 | (u >> 18));
            *at++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x80) {
            *at++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *at++ = static_cast<char>(0xC0 | (u >> 6));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *at++ = static_cast<char>(0xE0 | (u >> 12));
            *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    *at = 0;
    return out;
}

// Must be paired with hgjKitLeave. A nested enter finds the depth above 0 and leaves the exception
// alone, so a failure raised earlier in the outer operation survives.
void hgjKitEnter(void* context)
{
    auto* c = static_cast<Context*>(context);
    if (!c)
        return;
    // An operation starts with no exception pending: what the Java side
    // reads afterwards is this operation's.
    if (c->lockDepth++ == 0) {
        c->exceptionType = kNoException;
        c->exceptionDetails = 0;
        c->exceptionMessage[0] = 0;
    }
    ++c->enters;
}

// Leaves the exception state untouched, so it can still be read after the operation, until the
// next outermost enter clears it.
void hgjKitLeave(void* context)
{
    auto* c = static_cast<Context*>(context);
    if (!c)
        return;
    --c->lockDepth;
    ++c->leaves;
}

// Works for a context's own handle too, because HG_HGContext_create makes a context point to
// itself. An unknown handle gives null.
void* hgjKitContextOf(int32_t handle)
{
    Object* object = Lookup(handle);
    return object ? object->context : nullptr;
}

int32_t hgjKitContextValid(int32_t handle)
{
    Object* object = Lookup(handle);
    return object && object->kind == kContext ? 1 : 0;
}

}  // extern "C"

// ---- EGL and OpenVG binding templates ----------------------------------------------------

namespace {

// Stands in for a binding function that needs no answer of its own: it counts the call and returns
// 0. N is not used in the body; it gives each word of a record its own instantiation.
template <int N>
uintptr_t Recorded()
{
    ++g_bindingCalls;
    return 0;
}

// Returns the preset error without clearing it, so repeated calls get the same answer until
// hgjStandinSetEglError changes it.
uintptr_t EglGetError()
{
    ++g_bindingCalls;
    return static_cast<uintptr_t>(g_eglError);
}

uintptr_t VgGetError()
{
    ++g_bindingCalls;
    return static_cast<uintptr_t>(g_vgError);
}

uintptr_t CreateUserMemorySurface()
{
    ++g_bindingCalls;
    return 0;
}

uintptr_t UpdateUserMemorySurfacePointer()
{
    ++g_bindingCalls;
    return 0;
}

// Expands 0 to N-1 into an array whose element i points to Recorded<i>, so an index into the array
// is also the word's index in the record.
template <int... N>
constexpr auto Entries(std::integer_sequence<int, N...>)
{
    return std::array<uintptr_t (*)(), sizeof...(N)>{&Recorded<N>...};
}

}  // namespace

namespace {
// These arrays must stay above the templates: objects in one source file are initialized in order
// of declaration, and MakeEglTemplate and MakeVgTemplate read them.
const auto kEglEntries = Entries(std::make_integer_sequence<int, HGJ_EGL_RECORD_WORDS>{});
const auto kVgEntries = Entries(std::make_integer_sequence<int, HGJ_VG_RECORD_WORDS>{});

std::array<uintptr_t, HGJ_EGL_RECORD_WORDS> MakeEglTemplate()
{
    std::array<uintptr_t, HGJ_EGL_RECORD_WORDS> t{};
    // Word 0 holds the record's size in bytes, at four bytes a word. Words 1 and 2 and those from
    // 37 on stay 0.
    t[0] = HGJ_EGL_RECORD_WORDS * 4;
    for (int i = 3; i < 37; ++i)
        t[static_cast<size_t>(i)] = reinterpret_cast<uintptr_t>(kEglEntries[static_cast<size_t>(i)]);
    // Has to come after the loop, which would otherwise overwrite the special entry with a plain
    // recorder.
    t[HGJ_EGL_GET_ERROR_WORD] = reinterpret_cast<uintptr_t>(&EglGetError);
    return t;
}

std::array<uintptr_t, HGJ_VG_RECORD_WORDS> MakeVgTemplate()
{
    std::array<uintptr_t, HGJ_VG_RECORD_WORDS> t{};
    t[0] = HGJ_VG_RECORD_WORDS * 4;
    // Functions start at word 2 here, not at 3 as in the EGL record, and run to the end; word 1
    // stays 0.
    for (int i = 2; i < HGJ_VG_RECORD_WORDS; ++i)
        t[static_cast<size_t>(i)] = reinterpret_cast<uintptr_t>(kVgEntries[static_cast<size_t>(i)]);
    t[HGJ_VG_GET_ERROR_WORD] = reinterpret_cast<uintptr_t>(&VgGetError);
    return t;
}

const std::array<uintptr_t, HGJ_EGL_RECORD_WORDS> kEglTemplate = MakeEglTemplate();
const std::array<uintptr_t, HGJ_VG_RECORD_WORDS> kVgTemplate = MakeVgTemplate();
}  // namespace

extern "C" {

const uintptr_t* hgjKitEglTemplateWords(void)
{
    return kEglTemplate.data();
}

const uintptr_t* hgjKitVgTemplateWords(void)
{
    return kVgTemplate.data();
}

// Knows two extension names, matched exactly. Other names and null give null, the usual sign that
// a function does not exist.
void* hgjKitEglGetProcAddress(const char* name)
{
    if (name && std::strcmp(name, "eglCreateUserMemorySurfaceHG") == 0)
        return reinterpret_cast<void*>(&CreateUserMemorySurface);
    if (name && std::strcmp(name, "eglUpdateUserMemorySurfacePointerHG") == 0)
        return reinterpret_cast<void*>(&UpdateUserMemorySurfacePointer);
    return nullptr;
}

// ---- Stand-in observers ---------------------------------------------------------------

int32_t hgjStandinOperationCount(void)
{
    return g_operations;
}

void hgjStandinLockCounts(void* context, int32_t* depth, int32_t* enters, int32_t* leaves)
{
    auto* c = static_cast<Context*>(context);
    *depth = c->lockDepth;
    *enters = c->enters;
    *leaves = c->leaves;
}

int32_t hgjStandinException(void* context, const char** message, int32_t* details)
{
    auto* c = static_cast<Context*>(context);
    // Either output may be null when the caller does not want it. The message pointer leads into
    // the context itself and must not be freed.
    if (message)
        *message = c->exceptionMessage;
    if (details)
        *details = c->exceptionDetails;
    return c->exceptionType;
}

int32_t hgjStandinLiveObjects(void* context)
{
    return static_cast<Context*>(context)->liveObjects;
}

void hgjStandinSetEglError(int32_t error)
{
    g_eglError = error;
}

void hgjStandinSetVgError(int32_t error)
{
    g_vgError = error;
}

int32_t hgjStandinBindingCalls(void)
{
    return g_bindingCalls;
}

int32_t hgjStandinGlyphOutlines(void* context)
{
    return static_cast<Context*>(context)->glyphOutlines;
}

// An index outside 0 to 4 gives null, and so does a family that svgiCore_setGenericFonts has not
// set.
const char* hgjStandinGenericFont(void* context, int32_t family)
{
    return family >= 0 && family < 5 ? static_cast<Context*>(context)->generic[family] : nullptr;
}

void* hgjStandinLayer(void* context)
{
    return static_cast<Context*>(context)->layer;
}

// ---- HGContext, NativeProxy, SurfaceManager, Library, CallbackList --------------------------

int32_t HG_HGContext_getVersion(HgjI key, HgjL out)
{
    Count();
    if (key != -1 || !out)
        return 0;
    auto* words = static_cast<int32_t*>(hgjPlatformLockIntArrayRegionForWrite(&out->array, 0, 3));
    if (!words)
        return 0;
    words[0] = 2;
    words[1] = 0;
    words[2] = 1;
    hgjPlatformReleaseArrayRegion(&out->array);
    return 1;
}

// Builds a context in a fixed order: memory, the self reference, the layer, its init, and the
// handle last, so a context that failed to start has no number to find it by. It returns 0 on
// failure, as there is no context left to hold an exception.
int32_t HG_HGContext_create()
{
    Count();
    auto* c = static_cast<Context*>(std::calloc(1, sizeof(Context)));
    if (!c)
        return 0;
    // A context is its own context, so code that goes from an object to object->context needs no
    // special case for it.
    c->context = c;
    c->kind = kContext;
    c->layer = SVGIHybridIntegrationLayer_create();
    if (c->layer)
        c->layer->init(c->layer, reinterpret_cast<SvgiCore*>(c));
    // The layer's init returns nothing, so its failure shows only as an exception recorded through
    // svgiCore_error.
    if (!c->layer || c->exceptionType != kNoException) {
        // A context whose services could not start is no context.
        if (c->layer)
            c->layer->destroy(c->layer);
        std::free(c);
        return 0;
    }
    // Numbered now: the handle table is what knows the live contexts.
    return HandleOf(c);
}

int32_t HG_HGContext_setMallocFailPattern(HgjI context, HgjL pattern)
{
    Count();
    auto* c = As<Context>(context);
    // The old pattern is switched off before the new one is checked, so a rejected call leaves
    // allocations working normally. The counter restarts, which makes the new pattern begin at its
    // first word.
    c->failLength = 0;
    c->allocations = 0;
    if (!pattern)
        return 1;
    const int32_t length = hgjPlatformGetArrayLength(&pattern->array);
    if (length <= 0 || length > static_cast<int32_t>(sizeof c->failPattern / sizeof c->failPattern[0]))
        return length == 0 ? 1 : 0;
    auto* words = static_cast<int32_t*>(hgjPlatformGetIntArrayRegion(&pattern->array, 0, length));
    if (!words)
        return 0;
    std::memcpy(c->failPattern, words, static_cast<size_t>(length) * 4);
    hgjPlatformReleaseArrayRegion(&pattern->array);
    // Set last, because a nonzero length is what turns the pattern on in FailsNow; the words must
    // be in place by then.
    c->failLength = length;
    return 1;
}

// Moves up to count words from the context's queue into the array at offset and returns how many.
// Events take two words each, so an odd count would split a pair between two calls.
int32_t HG_HGContext_fetchCmds(HgjI context, HgjL commands, HgjI offset, HgjI count)
{
    Count();
    auto* c = As<Context>(context);
    if (!commands || count <= 0)
        return 0;
    const int32_t n = count < c->commandCount ? count : c->commandCount;
    if (n == 0)
        return 0;
    HgjSubArrayRecord sub{c, 0, 0, commands->array.reference, nullptr, 0, 0};
    auto* words = static_cast<int32_t*>(hgjPlatformGetIntSubArrayRegion(&sub, offset, n));
    // Nothing has left the queue yet, so after this failure the same commands can be fetched
    // again.
    if (!words)
        return 0;
    std::memcpy(words, c->commands, static_cast<size_t>(n) * 4);
    hgjPlatformReleaseIntSubArrayRegion(&sub);
    // Closes the gap: with 6 words queued and 4 taken, the last 2 move to the front. The ranges
    // can overlap, hence memmove.
    std::memmove(c->commands, c->commands + n, static_cast<size_t>(c->commandCount - n) * 4);
    c->commandCount -= n;
    return n;
}

// The exception readers do not enter the lock themselves: an outermost hgjKitEnter would clear the
// very state they are asked for.
int32_t HG_HGContext_getExceptionType(HgjI context)
{
    Count();
    return As<Context>(context)->exceptionType;
}

int32_t HG_HGContext_getExceptionMessageSize(HgjI context)
{
    Count();
    return static_cast<int32_t>(std::strlen(As<Context>(context)->exceptionMessage));
}

// Copies as many bytes as the array has room for and returns that number. No terminator is
// written, so the reader must go by the result or by HG_HGContext_getExceptionMessageSize.
int32_t HG_HGContext_getExceptionMessage(HgjI context, HgjL out)
{
    Count();
    auto* c = As<Context>(context);
    if (!out)
        return 0;
    int32_t n = static_cast<int32_t>(std::strlen(c->exceptionMessage));
    const int32_t room = hgjPlatformGetArrayLength(&out->array);
    if (room < n)
        n = room;
    if (n <= 0)
        return 0;
    void* bytes = hgjPlatformLockByteArrayRegionForWrite(&out->array, 0, n);
    if (!bytes)
        return 0;
    std::memcpy(bytes, c->exceptionMessage, static_cast<size_t>(n));
    hgjPlatformReleaseArrayRegion(&out->array);
    return n;
}

int32_t HG_HGContext_getExceptionDetails(HgjI context)
{
    Count();
    return As<Context>(context)->exceptionDetails;
}

void HG_NativeProxy_doFinalize(HgjI handle)
{
    Count();
    auto* object = As<Object>(handle);
    if (!object)
        return;
    Context* c = object->context;
    // The context is gone with the call: no lock is left to release.
    if (object->kind == kContext) {
        Destroy(object);
        return;
    }
    // Entering at depth 0 also clears a pending exception, so finalizing an object discards the
    // error of the operation before it.
    hgjKitEnter(c);
    Destroy(object);
    hgjKitLeave(c);
}

int32_t HG_SurfaceManager_create(HgjI context)
{
    Count();
    auto* c = As<Context>(context);
    auto* made = New<Object>(c, kSurfaceManager);
    if (!made)
        Raise(c, kOutOfMemory, "out of memory");
    return HandleOf(made);
}

int32_t HG_Library_create(HgjI context, HgjL)
{
    Count();
    auto* c = As<Context>(context);
    auto* made = New<Library>(c, kLibrary);
    if (!made)
        Raise(c, kOutOfMemory, "out of memory");
    return HandleOf(made);
}

// Both 0 and -1 mean no string and are passed over, so a caller may hand back whatever handle it
// holds.
void HG_Library_destroyString(HgjI, HgjI string)
{
    Count();
    if (string && string != -1)
        Destroy(As<StringObject>(string));
}

namespace {
// Copies the smaller of length and the array's room, and returns the number of bytes copied; 0
// covers missing arguments, nothing to copy and a failed lock alike.
int32_t CopyOut(HgjL out, const char* bytes, int32_t length)
{
    if (!out || !bytes)
        return 0;
    const int32_t room = hgjPlatformGetArrayLength(&out->array);
    const int32_t n = length < room ? length : room;
    if (n <= 0)
        return 0;
    void* target = hgjPlatformLockByteArrayRegionForWrite(&out->array, 0, n);
    if (!target)
        return 0;
    std::memcpy(target, bytes, static_cast<size_t>(n));
    hgjPlatformReleaseArrayRegion(&out->array);
    return n;
}
}  // namespace

int32_t HG_Library_getStringBytes(HgjI, HgjI string, HgjL out)
{
    Count();
    if (!string || string == -1)
        return 0;
    auto* s = As<StringObject>(string);
    if (!s)
        return 0;
    // Without an array the call answers the length in bytes, without terminator, so the caller can
    // size an array and call again.
    if (!out)
        return s->length;
    return CopyOut(out, s->bytes, s->length);
}

int32_t HG_Library_generateRandomSVG(HgjI library, HgjI seed, HgjI count, HgjI)
{
    Count();
    auto* lib = As<Library>(library);
    Context* c = lib->context;
    // The previous document goes first, and the pointer and length are reset with it. A failure
    // below therefore leaves the library with no document instead of a dangling one.
    Free(c, lib->generated);
    lib->generated = nullptr;
    lib->generatedLength = 0;
    if (count < 0 || count > 1000) {
        Raise(c, kIllegalArgument, "count out of range");
        return 0;
    }
    // A document determined by the seed alone: rectangles of a small
    // linear congruential sequence.
    uint32_t state = static_cast<uint32_t>(seed);
    // Steps the sequence and uses its upper 16 bits, as the low bits of such a sequence repeat
    // quickly. Seed 0 gives states 12345 and 3554416254, so the first rectangle has x = 0 % 90 = 0
    // and y = 54236 % 90 = 56.
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    // The fixed text needs 72 bytes with its terminator and a rectangle at most 59, so 128 and 96
    // leave slack. The snprintf calls below therefore never cut, and n stays the true length.
    const size_t room = 128 + static_cast<size_t>(count) * 96;
    char* text = static_cast<char*>(Alloc(c, room));
    if (!text) {
        Raise(c, kOutOfMemory, "out of memory");
        return 0;
    }
    int n = std::snprintf(text, room, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">");
    for (int32_t i = 0; i < count; ++i) {
        // The order of these draws is part of the result: changing it gives a different document
        // for the same seed. Width and height start at 1, so no rectangle is empty.
        const uint32_t x = next(90), y = next(90), w = 1 + next(10), h = 1 + next(10), rgb = next(0x1000000);
        n += std::snprintf(text + n, room - static_cast<size_t>(n),
                           "<rect x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\" fill=\"#%06x\"/>", x, y, w, h, rgb);
    }
    n += std::snprintf(text + n, room - static_cast<size_t>(n), "</svg>");
    lib->generated = text;
    lib->generatedLength = n;
    return n;
}

void HG_Library_getGeneratedSVG(HgjI library, HgjL out)
{
    Count();
    auto* lib = As<Library>(library);
    // Before a successful generate the pointer is null, and CopyOut then leaves the array
    // untouched.
    CopyOut(out, lib->generated, lib->generatedLength);
}

void HG_CallbackList_clear(HgjI list)
{
    Count();
    // Resetting the count is enough, since Entry checks indexes against it. The same events
    // waiting in the context's command queue are not affected.
    As<CallbackList>(list)->count = 0;
}

namespace {
// Shared index check of the three getters below. A bad index raises kIllegalArgument and gives
// null, which they turn into 0; so a 0 can also be an ordinary value, and the exception tells the
// two apart.
const Callback* Entry(HgjI list, HgjI index)
{
    auto* l = As<CallbackList>(list);
    if (index < 0 || index >= l->count) {
        Raise(l->context, kIllegalArgument, "callback index %d out of range", index);
        return nullptr;
    }
    return &l->entries[index];
}
}  // namespace

int32_t HG_CallbackList_getType(HgjI list, HgjI index)
{
    Count();
    const Callback* e = Entry(list, index);
    return e ? e->type : 0;
}

int32_t HG_CallbackList_getElement(HgjI list, HgjI index)
{
    Count();
    const Callback* e = Entry(list, index);
    return e ? e->element : 0;
}

int32_t HG_CallbackList_getString(HgjI list, HgjI index)
{
    Count();
    const Callback* e = Entry(list, index);
    // Entries made by QueueCallback carry 0 here, which means no string.
    return e ? e->string : 0;
}

}  // extern "C"
