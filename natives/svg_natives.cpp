// The natives of the vector-graphics engine's Java binding. Each is a thin
// forward to the kit's operation of the same name: it reads its Java
// arguments, answers 0 (or nothing) without calling the operation when the
// object handle, or another handle the row names, finds no live object in
// the kit (-1, a closed handle; 0 for the object handle), builds an argument
// record for each object argument, calls the operation inside the binding
// context's lock and returns its result. No native throws: the kit records
// failures in the binding context, where the Java side reads them.
#include "svg_natives.h"

#include "mx_native_method.h"

#include <svg/hgj_binding.h>
#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

enum class Lock { Taken, None };

template <typename F>
struct OpTraits;
template <typename R, typename... A>
struct OpTraits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr int kCount = sizeof...(A);
    // Frame slots: one per object argument, two per target array.
    static constexpr int kSlots = ((std::is_same_v<A, HgjL> ? 1 : std::is_same_v<A, HgjT> ? 2 : 0) + ... + 0);
};

// The argument records of one call, on the native's stack.
template <int Slots>
struct Frame {
    VmkitObject* slots = nullptr;
    int used = 0;
    HgjObjectArg records[Slots > 0 ? Slots : 1] = {};
    HgjTargetRecord targets[Slots > 0 ? Slots : 1] = {};
    int targetsUsed = 0;
};

// A three-element object array becomes {context, first int of element 0,
// element 1, element 2, 0}; elements missing or not of that shape are null.
template <int Slots>
HgjTargetRecord* Target(VmkitObject array, void* context, Frame<Slots>& frame)
{
    if (!array)
        return nullptr;
    HgjTargetRecord& t = frame.targets[frame.targetsUsed++];
    t = HgjTargetRecord{context, 0, nullptr, nullptr, 0};
    const int32_t length = reinterpret_cast<VmkitArrayHeader*>(array)->length;
    auto* elements = reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET);
    if (length > 0 && elements[0] && reinterpret_cast<VmkitArrayHeader*>(elements[0])->length > 0)
        t.surface = *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(elements[0]) + VMKIT_ARRAY_DATA_OFFSET);
    for (int i = 1; i <= 2; ++i) {
        if (length > i && elements[i]) {
            VmkitObject* slot = &frame.slots[frame.used++];
            *slot = elements[i];
            (i == 1 ? t.element1 : t.element2) = slot;
        }
    }
    return &t;
}

template <typename A, int Slots>
A Argument(int index, void* context, Frame<Slots>& frame)
{
    if constexpr (std::is_same_v<A, HgjI>) {
        return vmkitParamInt(index);
    } else if constexpr (std::is_same_v<A, HgjL>) {
        VmkitObject object = vmkitParamObject(index);
        if (!object)
            return nullptr;
        VmkitObject* slot = &frame.slots[frame.used];
        *slot = object;
        HgjObjectArg& record = frame.records[frame.used++];
        record = HgjObjectArg{};
        record.array.context = context;
        record.array.reference = slot;
        return &record;
    } else {
        static_assert(std::is_same_v<A, HgjT>);
        return Target(vmkitParamObject(index), context, frame);
    }
}

template <auto Op, typename Tuple, int Slots, size_t... I>
Tuple Arguments(void* context, Frame<Slots>& frame, std::index_sequence<I...>)
{
    // Braced initialisation reads the parameters in order.
    return Tuple{Argument<std::tuple_element_t<I, Tuple>>(static_cast<int>(I) + 1, context, frame)...};
}

// checks: bit k set when parameter k (0 the object handle) must not be -1.
template <auto Op, uint32_t Checks, Lock Locking>
void Native()
{
    using Traits = OpTraits<decltype(Op)>;
    using Result = typename Traits::Result;
    constexpr bool kAnswers = !std::is_void_v<Result>;
    if constexpr (Traits::kCount == 0) {
        vmkitReturnInt(Op());
    } else {
        // The kit looks the handle up: 0, -1 and a closed handle find no
        // context, and the call is answered like one on no object.
        void* context = hgjKitContextOf(vmkitParamInt(1));
        bool skip = context == nullptr;
        // The other handles the row names: -1, or a number that finds no
        // live object (0 stays the kit's own "none" for these).
        for (int k = 1; k < Traits::kCount && !skip; ++k) {
            if (!(Checks >> k & 1))
                continue;
            const int32_t other = vmkitParamInt(k + 1);
            skip = other == -1 || (other != 0 && hgjKitContextOf(other) == nullptr);
        }
        if (skip) {
            if constexpr (kAnswers)
                vmkitReturnInt(0);
            return;
        }
        Frame<Traits::kSlots> frame;
        if constexpr (Traits::kSlots > 0)
            frame.slots = vmkitStartHandles(Traits::kSlots);
        auto args = Arguments<Op, typename Traits::Args>(context, frame,
                                                         std::make_index_sequence<Traits::kCount>{});
        if (Locking == Lock::Taken)
            hgjKitEnter(context);
        if constexpr (kAnswers) {
            const int32_t result = std::apply(Op, args);
            if (Locking == Lock::Taken)
                hgjKitLeave(context);
            vmkitReturnInt(result);
        } else {
            std::apply(Op, args);
            if (Locking == Lock::Taken)
                hgjKitLeave(context);
        }
    }
}

// Parameters that must not be -1, by operation; the object handle always.
template <auto Op>
constexpr uint32_t kChecks = 1;
template <>
constexpr uint32_t kChecks<&HG_NodeImpl_insertBefore> = 0b111;
template <>
constexpr uint32_t kChecks<&HG_NodeImpl_removeChild> = 0b11;
template <>
constexpr uint32_t kChecks<&HG_ScalableGraphicsImpl_render> = 0b11;
template <>
constexpr uint32_t kChecks<&HG_SVGElementImpl_setMatrixTrait> = 0b101;
template <>
constexpr uint32_t kChecks<&HG_SVGElementImpl_setRectTrait> = 0b101;
template <>
constexpr uint32_t kChecks<&HG_SVGElementImpl_setPathTrait> = 0b101;
template <>
constexpr uint32_t kChecks<&HG_SVGImageImpl_focusOn> = 0b11;
template <>
constexpr uint32_t kChecks<&HG_SVGMatrixImpl_mMultiply> = 0b11;

// The context's own rows run without its lock.
template <auto Op>
constexpr Lock kLocking = Lock::Taken;
template <>
constexpr Lock kLocking<&HG_HGContext_setMallocFailPattern> = Lock::None;
template <>
constexpr Lock kLocking<&HG_HGContext_getExceptionType> = Lock::None;
template <>
constexpr Lock kLocking<&HG_HGContext_getExceptionMessageSize> = Lock::None;
template <>
constexpr Lock kLocking<&HG_HGContext_getExceptionMessage> = Lock::None;
template <>
constexpr Lock kLocking<&HG_HGContext_getExceptionDetails> = Lock::None;

// (key, int[] out): the key is no handle, so -1 is its answer, not a skip.
void GetVersion()
{
    VmkitObject* slot = vmkitStartHandles(1);
    *slot = vmkitParamObject(2);
    HgjObjectArg record{};
    record.array.reference = slot;
    vmkitReturnInt(HG_HGContext_getVersion(vmkitParamInt(1), *slot ? &record : nullptr));
}

// A context the kit does not know is not called at all.
void FetchCmds()
{
    const int32_t context = vmkitParamInt(1);
    if (!hgjKitContextValid(context)) {
        vmkitReturnInt(0);
        return;
    }
    Native<&HG_HGContext_fetchCmds, 1, Lock::None>();
}

// The kit takes the context lock itself while it destroys.
void DoFinalize()
{
    const int32_t handle = vmkitParamInt(1);
    if (handle != 0 && handle != -1)
        HG_NativeProxy_doFinalize(handle);
}

// this: the proxy's `handle` field is set to -1 first, so a second
// finalization does nothing.
void Finalize()
{
    VmkitObject self = vmkitParamObject(0);
    if (!self)
        return;
    const int field = mxNativeMethod_getFieldId("handle", "I", vmkitObjectClass(self));
    const int32_t handle = mxNativeMethod_getIntField(field, self);
    mxNativeMethod_setIntField(field, self, -1);
    if (handle != 0 && handle != -1)
        HG_NativeProxy_doFinalize(handle);
}

void RegisterFinalizer() {}

int32_t FlushMasked(HgjI surface, HgjT target, HgjI a, HgjI b)
{
    return HG_Surface_flush(surface, target, a, b) & 1;
}

template <auto Op>
constexpr VmkitNativeFunction kNativeOf = &Native<Op, kChecks<Op>, kLocking<Op>>;
template <>
constexpr VmkitNativeFunction kNativeOf<&HG_HGContext_getVersion> = &GetVersion;
template <>
constexpr VmkitNativeFunction kNativeOf<&HG_HGContext_fetchCmds> = &FetchCmds;
template <>
constexpr VmkitNativeFunction kNativeOf<&HG_NativeProxy_doFinalize> = &DoFinalize;
template <>
constexpr VmkitNativeFunction kNativeOf<&HG_Surface_flush> = &Native<&FlushMasked, 1, Lock::Taken>;

#define SVG_NATIVE_ROW(klass, method, className, result, params) \
    {className, #method, kNativeOf<&HG_##klass##_##method>},

const ZvExtLibNativeRow kRows[] = {
    HGJ_BINDING_OPS(SVG_NATIVE_ROW)
    // Rows whose bodies are shared with listed operations (see the kit).
    {"fi/hybrid/m2g/CallbackList", "getImage", kNativeOf<&HG_SVGRectImpl_getX>},
    {"fi/hybrid/m2g/SVGPathImpl", "getNumberOfSegments", kNativeOf<&HG_SVGRectImpl_getX>},
    {"fi/hybrid/m2g/CallbackList", "getNum", kNativeOf<&HG_SVGRectImpl_getWidth>},
    {"fi/hybrid/commons/platforms/NativeProxyNativeFinalizer", "finalize", &Finalize},
    {"fi/hybrid/commons/platforms/NativeProxyNativeFinalizer", "registerFinalizer", &RegisterFinalizer},
};

static_assert(sizeof(kRows) / sizeof(kRows[0]) == ZV_EXTLIB_NATIVE_COUNT);

}  // namespace

const ZvExtLibNativeRow* SvgNatives_rows(int* count)
{
    *count = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
    return kRows;
}
