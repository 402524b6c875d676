// What the engine's operations share: the context with the error code and
// the test knobs, allocation through the runtime, and the object header.
#pragma once

#include "m3g/m3g_engine.h"
#include "m3g/m3g_port.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace m3g {

// A user parameter of the file an object was loaded from: an id and the
// bytes of its value.
struct UserParameter {
    int32_t id;
    int32_t length;
    uint8_t* value;
};

struct Object {
    uint32_t magic;
    int32_t kind;
    int32_t refs;
    void (*destroy)(Object* object);  // frees what the object holds
    // The loader's user parameters of the object, until released.
    UserParameter* parameters;
    int32_t parameterCount;
};

// Frees the object's user parameters.
void ReleaseParameters(Object* object);

constexpr uint32_t kObjectMagic = 0x4D33474F;

struct Context {
    int32_t error;
    int32_t failAllocationAt;
    int32_t failOperationAt;
    int32_t failOperationCode;
    int32_t live;
    M3gHandle graphics3d;
};

Context* Ctx();

// Starts an operation: clears the error code; false (with the knob's code
// stored) when the operation knob says this one fails, or without an engine.
bool Begin();
// Stores code and answers 0, the failure of an operation.
int32_t Fail(int32_t code);

// Memory through the runtime; a refused allocation stores -4.
void* Alloc(size_t size);
void Free(void* pointer);

template <typename T>
T* NewObject(int32_t kind)
{
    void* memory = Alloc(sizeof(T));
    if (!memory)
        return nullptr;
    T* object = new (memory) T();
    object->magic = kObjectMagic;
    object->kind = kind;
    object->refs = 1;
    object->parameters = nullptr;
    object->parameterCount = 0;
    object->destroy = [](Object* self) { static_cast<T*>(self)->~T(); };
    ++Ctx()->live;
    return object;
}

inline M3gHandle HandleOf(const Object* object)
{
    return static_cast<M3gHandle>(reinterpret_cast<uintptr_t>(object));
}

// The object of the handle when it is one of the kind (any kind for -1),
// else null.
Object* Lookup(M3gHandle handle, int32_t kind = -1);

template <typename T>
T* As(M3gHandle handle, int32_t kind)
{
    return static_cast<T*>(Lookup(handle, kind));
}

// The common frame of an operation on one object: the start, the object of
// the handle when it is of the kind (-1302 when it is not), then change.
template <typename T, typename Change>
int32_t With(M3gHandle handle, int32_t kind, Change change)
{
    if (!Begin())
        return 0;
    T* self = As<T>(handle, kind);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    return change(self);
}

// A getter and a setter of one field through With; the setter refuses with
// -1301 where refused(value) holds and stores store(value).
#define M3G_FIELD_GETTER(Class, kind, name, type, field)         \
    int32_t name(M3gHandle handle, type* value)                  \
    {                                                            \
        return m3g::With<Class>(handle, kind, [&](Class* self) { \
            *value = self->field;                                \
            return 1;                                            \
        });                                                      \
    }
#define M3G_FIELD_SETTER(Class, kind, name, type, field, refused, store) \
    int32_t name(M3gHandle handle, type value)                           \
    {                                                                    \
        return m3g::With<Class>(handle, kind, [&](Class* self) {         \
            if (refused)                                                 \
                return m3g::Fail(M3G_ERROR_ARGUMENT);                    \
            self->field = (store);                                       \
            return 1;                                                    \
        });                                                              \
    }

void AddRef(Object* object);
void Release(Object* object);

}  // namespace m3g
