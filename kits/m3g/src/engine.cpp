/*
 * Keeps the engine's context in the runtime and builds on it the error code, allocation, handle
 * lookup and reference counting that the operations share. An operation starts with Begin, which
 * clears the last error, turns its handle into an object with Lookup, and returns Fail's 0 when
 * something is wrong. Objects are counted in the context's live field until their last Release
 * destroys them. The context must exist before objects are made and outlast their release, so
 * m3gEngine_init comes first and m3gEngine_shutdown last.
 */
#include "engine_internal.h"

#include <cstring>

namespace m3g {

Context* Ctx()
{
    return static_cast<Context*>(SWV_GetEngineContext());
}

// The knob counts down once per operation: set to 3, it lets two pass, fails the third and is then
// off at 0.
bool Begin()
{
    Context* context = Ctx();
    if (!context)
        return false;
    context->error = M3G_OK;
    if (context->failOperationAt > 0 && --context->failOperationAt == 0) {
        context->error = context->failOperationCode;
        return false;
    }
    return true;
}

int32_t Fail(int32_t code)
{
    if (Context* context = Ctx())
        context->error = code;
    return 0;
}

// The knob counts each request, even one whose size is then refused. The upper limit is there
// because the runtime takes the size as an int32_t; size 0 is a failure too, so callers with empty
// buffers must ask for at least one byte.
void* Alloc(size_t size)
{
    Context* context = Ctx();
    if (context && context->failAllocationAt > 0 && --context->failAllocationAt == 0) {
        Fail(M3G_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (size == 0 || size > 0x7FFFFFFF) {
        Fail(M3G_ERROR_OUT_OF_MEMORY);
        return nullptr;
    }
    void* memory = SWV_Malloc(static_cast<int32_t>(size));
    if (!memory)
        Fail(M3G_ERROR_OUT_OF_MEMORY);
    return memory;
}

void Free(void* pointer)
{
    SWV_Free(pointer);
}

// Takes no reference and stores no error; the caller picks the code that fits a null result.
Object* Lookup(M3gHandle handle, int32_t kind)
{
    if (handle == 0)
        return nullptr;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(handle));
    if (object->magic != kObjectMagic || object->refs <= 0)
        return nullptr;
    if (kind >= 0 && object->kind != kind)
        return nullptr;
    return object;
}

void AddRef(Object* object)
{
    if (object)
        ++object->refs;
}

void ReleaseParameters(Object* object)
{
    for (int32_t i = 0; i < object->parameterCount; ++i)
        Free(object->parameters[i].value);
    Free(object->parameters);
    object->parameters = nullptr;
    object->parameterCount = 0;
}

void Release(Object* object)
{
    if (!object || --object->refs > 0)
        return;
    // The parameters and the object's own holdings go while the header is intact. A destructor may
    // call Release on other objects, so one call can take down a whole tree.
    ReleaseParameters(object);
    object->destroy(object);
    object->magic = 0;
    --Ctx()->live;
    Free(object);
}

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gEngine_init(void)
{
    if (Ctx())
        return 1;
    // Goes straight to the runtime, as Alloc reports failure through the context that does not
    // exist yet.
    void* memory = SWV_Malloc(sizeof(Context));
    if (!memory)
        return 0;
    SWV_SetEngineContext(new (memory) Context());
    return 1;
}

void m3gEngine_shutdown(void)
{
    Context* context = Ctx();
    if (!context)
        return;
    // Must come before the context is unset, because Release counts live down through Ctx().
    Release(Lookup(context->graphics3d, M3G_KIND_GRAPHICS3D));
    SWV_SetEngineContext(nullptr);
    SWV_Free(context);
}

// Does not call Begin, which would clear the very code being asked for.
int32_t m3gEngine_getErrorCode(void)
{
    Context* context = Ctx();
    return context ? context->error : M3G_OK;
}

// Codes missing from the table give class 1: -1301 gives 15, while -5 gives 1.
int32_t m3gEngine_getErrorClass(void)
{
    struct Row {
        int32_t code;
        int32_t errorClass;
    };
    static const Row kClasses[] = {
        {0, 0},     {-4, 2},     {-9, 3},     {-39, 4},    {-41, 5},    {-1000, 6},  {-1001, 7},  {-1101, 8},
        {-1103, 9}, {-1200, 10}, {-1201, 11}, {-1202, 12}, {-1203, 13}, {-1300, 14}, {-1301, 15}, {-1302, 16},
    };
    const int32_t code = m3gEngine_getErrorCode();
    for (const Row& row : kClasses)
        if (row.code == code)
            return row.errorClass;
    return 1;
}

// The caller's array needs room for five values.
int32_t m3gEngine_getVersion(int32_t* words)
{
    static const int32_t kVersion[5] = {2, 2, 0, 434, 0};
    if (!Begin())
        return 0;
    if (!words)
        return Fail(M3G_ERROR_NULL);
    std::memcpy(words, kVersion, sizeof kVersion);
    return 1;
}

// With 1 the next allocation fails; 0 or less turns the knob off.
void m3gEngine_failAllocation(int32_t nth)
{
    if (Context* context = Ctx())
        context->failAllocationAt = nth;
}

void m3gEngine_failOperation(int32_t nth, int32_t code)
{
    if (Context* context = Ctx()) {
        context->failOperationAt = nth;
        context->failOperationCode = code;
    }
}

int32_t m3gEngine_liveObjects(void)
{
    Context* context = Ctx();
    return context ? context->live : 0;
}

int32_t m3gObject_addRef(M3gHandle handle)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    AddRef(object);
    return 1;
}

int32_t m3gObject_release(M3gHandle handle)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    Release(object);
    return 1;
}

int32_t m3gObject_getRefCount(M3gHandle handle, int32_t* count)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    *count = object->refs;
    return 1;
}

int32_t m3gObject_getKind(M3gHandle handle, int32_t* kind)
{
    if (!Begin())
        return 0;
    Object* object = Lookup(handle);
    if (!object)
        return Fail(M3G_ERROR_NULL);
    *kind = object->kind >= 0 && object->kind < M3G_KIND_OTHER ? object->kind : M3G_KIND_OTHER;
    return 1;
}

// Appends a chunk whole or refuses it, leaving the buffer as it was. Comparing with the space left
// avoids overflow in used + count: with capacity 100 and 90 used, 10 bytes fit and 11 do not.
int32_t m3gLoader_inflateSink(void* callbackContext, int32_t count, const uint8_t* data)
{
    auto* buffer = static_cast<M3gInflateBuffer*>(callbackContext);
    if (!buffer || count < 0 || count > buffer->capacity - buffer->used)
        return 0;
    std::memcpy(buffer->data + buffer->used, data, static_cast<size_t>(count));
    buffer->used += count;
    return 1;
}
}
