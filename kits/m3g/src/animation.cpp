// Keyframe sequences, animation controllers and tracks, and the animation
// of nodes' translation, orientation, scale, alpha and visibility.
#include "engine_internal.h"
#include "objects.h"
#include "scene.h"

#include <cmath>
#include <cstring>

namespace m3g {

namespace {

// Evaluates keyframe sequences at a world time and writes the results into scene nodes.
// m3gObject3D_animate walks a node tree. For an attached track with an active controller, the
// controller turns world time into sequence time, Sample picks or blends keyframes, and
// AnimateNode stores the value in the node field chosen by the track's property. A track holds
// references to its sequence and controller, so both outlive other users' releases. The functions
// written out here call Begin, directly or through On, before they resolve a handle or report an
// error, and return 1 on success.
KeyframeSequence* SequenceOf(M3gHandle handle)
{
    return As<KeyframeSequence>(handle, M3G_KIND_KEYFRAME_SEQUENCE);
}

AnimationController* ControllerOf(M3gHandle handle)
{
    return As<AnimationController>(handle, M3G_KIND_ANIMATION_CONTROLLER);
}

AnimationTrack* TrackOf(M3gHandle handle)
{
    return As<AnimationTrack>(handle, M3G_KIND_ANIMATION_TRACK);
}

// Shared frame of the calls on an existing object: it begins the operation, resolves the handle
// and hands the object to the lambda, whose result becomes the call's result. The lambda never
// sees null, because a failed lookup ends in M3G_ERROR_NULL first. Its return statements must
// agree on one type, as that type is deduced.
template <typename T, typename Change>
int32_t On(T* (*lookup)(M3gHandle), M3gHandle handle, Change change)
{
    if (!Begin())
        return 0;
    T* self = lookup(handle);
    if (!self)
        return Fail(M3G_ERROR_NULL);
    return change(self);
}

// Blends two unit quaternions along the shorter arc. With a = (0, 0, 0, 1), b = (0, 0, 1, 0) and s
// = 0.5, dot is 0 and the angle is a quarter turn, so both weights are 0.7071 and out is (0, 0,
// 0.7071, 0.7071): halfway between no rotation and a half turn about z.
void Slerp(const float* a, const float* b, float s, float* out)
{
    double dot = 0;
    for (int i = 0; i < 4; ++i)
        dot += double(a[i]) * b[i];
    // q and -q are the same rotation. When the dot product is negative, b's weight is negated so
    // that the blend doesn't take the long way round; dot becomes positive to match.
    const double sign = dot < 0 ? -1.0 : 1.0;
    dot *= sign;
    double wa = 1.0 - s, wb = s * sign;
    // Close to parallel, sin(angle) goes to 0 and the division would lose its precision or divide
    // by zero. The plain linear weights set above stay in use there, and differ very little over
    // so small an angle.
    if (dot < 0.9995) {
        const double angle = std::acos(dot);
        wa = std::sin((1.0 - s) * angle) / std::sin(angle);
        wb = std::sin(s * angle) / std::sin(angle) * sign;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(wa * a[i] + wb * b[i]);
}

// The valid keyframes in their order: first up to last, or, for a range
// whose first index is above its last, first to the end and on from 0 to
// last. The keyframes past the wrap lie one duration later.
struct ValidKeys {
    // Borrowed, not owned: a ValidKeys is a short-lived view and must not outlast its sequence.
    const KeyframeSequence* k;
    // Number of keys in the range, from 1 to keyframes. Adding keyframes before the modulo keeps
    // the dividend positive for a wrapping range: with 5 keyframes, first 3 and last 1, (1 - 3 +
    // 5) % 5 + 1 = 4, for the keys 3, 4, 0, 1. For first 1 and last 3 it gives 3. It relies on
    // keyframes being at least 1, which creation enforces.
    int32_t count;
    explicit ValidKeys(const KeyframeSequence* sequence)
        : k(sequence),
          count((sequence->validLast - sequence->validFirst + sequence->keyframes) % sequence->keyframes + 1)
    {
    }
    // Maps a position j within the range, 0 to count - 1, to a keyframe index. Callers work with j
    // only, so they need no case for the wrap.
    int32_t Index(int32_t j) const { return (k->validFirst + j) % k->keyframes; }
    float Time(int32_t j) const
    {
        // An index below validFirst can only come from past the wrap. With a duration of 1000 and
        // validFirst 3, keyframe 0 at time 100 is reported as 1100, so times keep rising along j.
        const int32_t index = Index(j);
        const double wrapped = index < k->validFirst ? double(k->duration) : 0.0;
        return static_cast<float>(double(k->times[index]) + wrapped);
    }
    // Values lie packed, components floats per keyframe; the pointer is into the sequence's own
    // array.
    const float* Value(int32_t j) const { return k->values + size_t(Index(j)) * k->components; }
};

// The value at a sequence time into out (components floats).
void Sample(const KeyframeSequence* k, float time, float* out)
{
    const int32_t c = k->components;
    const ValidKeys keys(k);
    // Brings the time into one duration. The duration test also guards fmod against a zero
    // divisor. fmod keeps the sign of its first argument, so negative times need the extra step:
    // with duration 1000, 2300 becomes 300, while -200 stays -200 and is then moved to 800.
    if (k->duration > 0 && k->repeatMode == M3G_REPEAT_LOOP) {
        time = std::fmod(time, static_cast<float>(k->duration));
        if (time < 0)
            time += static_cast<float>(k->duration);
        // In a wrapping range, a time before its first keyframe lies past
        // the wrap, one duration on.
        if (k->validFirst > k->validLast && time < keys.Time(0))
            time += static_cast<float>(k->duration);
    }
    // At or before the first key its value holds. This also settles a single-key range, and lets
    // the loop below assume that time lies after key 0.
    if (time <= keys.Time(0) || keys.count == 1) {
        std::memcpy(out, keys.Value(0), size_t(c) * sizeof(float));
        return;
    }
    // Finds the first key later than time. The search relies on times that rise along the range.
    // Since earlier keys were passed over, t0 <= time < t1 holds once the continue is not taken.
    for (int32_t j = 0; j + 1 < keys.count; ++j) {
        const float t0 = keys.Time(j), t1 = keys.Time(j + 1);
        if (time >= t1)
            continue;
        const float* v0 = keys.Value(j);
        const float* v1 = keys.Value(j + 1);
        // Step interpolation keeps the left key's value until the next key's time is reached.
        if (k->interpolation == M3G_INTERPOLATION_STEP || t1 <= t0) {
            std::memcpy(out, v0, size_t(c) * sizeof(float));
            return;
        }
        // Fraction of the way from t0 to t1, at least 0 and below 1. For keys at 100 and 300, time
        // 150 gives 0.25, so linear values 10 and 20 blend to 12.5.
        const float s = (time - t0) / (t1 - t0);
        // Only four-component values can be quaternions. SQUAD is sampled with the same blend as
        // SLERP; with another component count both fall through to the linear blend per component.
        const bool spherical = (k->interpolation == M3G_INTERPOLATION_SLERP ||
                                k->interpolation == M3G_INTERPOLATION_SQUAD) &&
                               c == 4;
        if (spherical) {
            Slerp(v0, v1, s, out);
            return;
        }
        for (int32_t j2 = 0; j2 < c; ++j2)
            out[j2] = v0[j2] + (v1[j2] - v0[j2]) * s;
        return;
    }
    // Reached when time is at or after the last valid key, whose value then holds.
    std::memcpy(out, keys.Value(keys.count - 1), size_t(c) * sizeof(float));
}

// Applies the node's tracks; the validity shrinks to the next change.
void AnimateNode(Node* node, int32_t worldTime, int32_t* validity)
{
    // Tracks are applied in list order and each one assigns its target, so of two active tracks on
    // the same property the later one decides the result.
    for (int32_t i = 0; i < node->tracks.count; ++i) {
        const auto* track = static_cast<const AnimationTrack*>(node->tracks.items[i]);
        const AnimationController* controller = track->controller;
        // Such a track leaves the node's field as it was. The weight acts as a switch here: 0
        // turns the track off, and a positive weight applies the value unscaled.
        if (!controller || !controller->Active(worldTime) || controller->weight == 0.0f)
            continue;
        const KeyframeSequence* k = track->sequence;
        // Sixteen floats match the largest component count that creation accepts, so Sample cannot
        // write past the end. Zeroing gives defined values to the cases below that read more
        // components than the sequence has.
        float value[16] = {};
        Sample(k, controller->Position(worldTime), value);
        // While a controller is moving, the value may differ at the next time unit, so the result
        // is valid for 1 only. A controller with speed 0 puts no limit on it.
        if (controller->speed != 0.0f)
            *validity = 1;
        // Track creation accepts more properties than are applied here; the others reach the
        // default case and change nothing.
        switch (track->property) {
        case M3G_PROPERTY_TRANSLATION: std::memcpy(node->translation, value, 3 * sizeof(float)); break;
        case M3G_PROPERTY_SCALE:
            // A one-component sequence scales uniformly: the value 2 gives (2, 2, 2).
            if (k->components == 1)
                node->scale[0] = node->scale[1] = node->scale[2] = value[0];
            else
                std::memcpy(node->scale, value, 3 * sizeof(float));
            break;
        case M3G_PROPERTY_ORIENTATION: {
            // A quaternion (x, y, z, w) as an angle about an axis.
            const double length = std::sqrt(double(value[0]) * value[0] + double(value[1]) * value[1] +
                                            double(value[2]) * value[2]);
            // The angle is in radians. For (0, 0, 0.7071, 0.7071) length is 0.7071, atan2 gives
            // pi/4, and the result is pi/2 about (0, 0, 1). atan2 needs no exact unit length, as
            // only the ratio of its arguments counts.
            node->angle = static_cast<float>(2.0 * std::atan2(length, double(value[3])));
            // Without a vector part there is no axis to derive and the division would be by zero,
            // so the node keeps its previous axis.
            if (length > 0) {
                for (int j = 0; j < 3; ++j)
                    node->axis[j] = static_cast<float>(value[j] / length);
            }
            break;
        }
        case M3G_PROPERTY_ALPHA: node->alphaFactor = value[0] < 0 ? 0 : value[0] > 1 ? 1 : value[0]; break;
        case M3G_PROPERTY_VISIBILITY: node->renderingEnabled = value[0] >= 0.5f ? 1 : 0; break;
        default: break;
        }
    }
    // Descends after the node's own tracks. The same validity pointer goes down the tree, so one
    // moving controller anywhere below limits the result for the whole call.
    if (IsGroup(node)) {
        auto* group = static_cast<Group*>(node);
        for (int32_t i = 0; i < group->children.count; ++i)
            AnimateNode(static_cast<Node*>(group->children.items[i]), worldTime, validity);
    }
    // The skeleton hangs on a field of its own, not in a child list, so the walk has to enter it
    // separately.
    if (node->kind == M3G_KIND_SKINNED_MESH)
        AnimateNode(static_cast<SkinnedMesh*>(node)->skeleton, worldTime, validity);
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gKeyframeSequence_create(int32_t keyframes, int32_t components, int32_t interpolation, M3gHandle* out)
{
    if (!Begin())
        return 0;
    // At least one keyframe is needed because ValidKeys divides by the count. The upper limits
    // bound the value array at 65535 * 16 * 4 = 4194240 bytes, well inside size_t.
    if (keyframes < 1 || keyframes > 65535 || components < 1 || components > 16 ||
        interpolation < M3G_INTERPOLATION_LINEAR || interpolation > M3G_INTERPOLATION_STEP)
        return Fail(M3G_ERROR_ARGUMENT);
    KeyframeSequence* k = NewObject<KeyframeSequence>(M3G_KIND_KEYFRAME_SEQUENCE);
    if (!k)
        return 0;
    k->keyframes = keyframes;
    k->components = components;
    k->interpolation = interpolation;
    // The range ends at the last keyframe: 10 keyframes give 9.
    k->validLast = keyframes - 1;
    k->times = static_cast<int32_t*>(Alloc(size_t(keyframes) * sizeof(int32_t)));
    k->values = static_cast<float*>(Alloc(size_t(keyframes) * components * sizeof(float)));
    // Either allocation may fail by itself. The new object is released and *out stays untouched,
    // so the caller has nothing to clean up.
    if (!k->times || !k->values) {
        Release(k);
        return Fail(M3G_ERROR_OUT_OF_MEMORY);
    }
    *out = HandleOf(k);
    return 1;
}

// Accepts 1 and up. The duration is the loop length for Sample and the offset of the keys past the
// wrap, so a change affects both.
int32_t m3gKeyframeSequence_setDuration(M3gHandle handle, int32_t duration)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (duration < 1)
            return Fail(M3G_ERROR_ARGUMENT);
        k->duration = duration;
        return 1;
    });
}

int32_t m3gKeyframeSequence_setRepeatMode(M3gHandle handle, int32_t mode)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (mode != M3G_REPEAT_CONSTANT && mode != M3G_REPEAT_LOOP)
            return Fail(M3G_ERROR_ARGUMENT);
        k->repeatMode = mode;
        return 1;
    });
}

// Copies the smaller of count and components: for 3 components and a count of 2, two floats are
// written. A null value reads the time alone, and a negative count copies nothing.
int32_t m3gKeyframeSequence_getKeyframe(M3gHandle handle, int32_t index, float* value, int32_t count, int32_t* time)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (index < 0 || index >= k->keyframes)
            return Fail(M3G_ERROR_INDEX);
        if (value) {
            const int32_t n = count < k->components ? count : k->components;
            std::memcpy(value, k->values + size_t(index) * k->components, size_t(n > 0 ? n : 0) * sizeof(float));
        }
        *time = k->times[index];
        return 1;
    });
}

// Everything is checked before the first write, so a refused call leaves the keyframe whole.
// Floats beyond the component count are ignored. Sample searches in index order, so times should
// rise along the valid range.
int32_t m3gKeyframeSequence_setKeyframe(M3gHandle handle, int32_t index, int32_t time, const float* value,
                                        int32_t count)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (index < 0 || index >= k->keyframes)
            return Fail(M3G_ERROR_INDEX);
        if (time < 0)
            return Fail(M3G_ERROR_ARGUMENT);
        if (!value)
            return Fail(M3G_ERROR_NULL);
        if (count < k->components)
            return Fail(M3G_ERROR_ARGUMENT);
        k->times[index] = time;
        std::memcpy(k->values + size_t(index) * k->components, value, size_t(k->components) * sizeof(float));
        return 1;
    });
}

// A first index above the last is accepted on purpose: it describes a range that wraps, which
// ValidKeys unrolls.
int32_t m3gKeyframeSequence_setValidRange(M3gHandle handle, int32_t first, int32_t last)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (first < 0 || first >= k->keyframes || last < 0 || last >= k->keyframes)
            return Fail(M3G_ERROR_INDEX);
        k->validFirst = first;
        k->validLast = last;
        return 1;
    });
}

M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getComponentCount, int32_t,
                 components)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getKeyframeCount, int32_t,
                 keyframes)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getInterpolationType, int32_t,
                 interpolation)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getDuration, int32_t, duration)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getRepeatMode, int32_t,
                 repeatMode)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getValidRangeFirst, int32_t,
                 validFirst)
M3G_FIELD_GETTER(KeyframeSequence, M3G_KIND_KEYFRAME_SEQUENCE, m3gKeyframeSequence_getValidRangeLast, int32_t,
                 validLast)

int32_t m3gKeyframeSequence_sample(M3gHandle handle, float time, float* value, int32_t count)
{
    return On(SequenceOf, handle, [&](KeyframeSequence* k) {
        if (!value)
            return Fail(M3G_ERROR_NULL);
        // Sample writes components floats whatever the buffer holds, so a shorter buffer has to be
        // refused here.
        if (count < k->components)
            return Fail(M3G_ERROR_ARGUMENT);
        Sample(k, time, value);
        return 1;
    });
}

int32_t m3gAnimationController_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    AnimationController* c = NewObject<AnimationController>(M3G_KIND_ANIMATION_CONTROLLER);
    if (!c)
        return 0;
    *out = HandleOf(c);
    return 1;
}

int32_t m3gAnimationController_setWeight(M3gHandle handle, float weight)
{
    return On(ControllerOf, handle, [&](AnimationController* c) {
        // Written as a negated comparison so that NaN, for which each comparison is false, is
        // refused along with negative weights.
        if (!(weight >= 0.0f))
            return Fail(M3G_ERROR_ARGUMENT);
        c->weight = weight;
        return 1;
    });
}

int32_t m3gAnimationController_setActiveInterval(M3gHandle handle, int32_t start, int32_t end)
{
    return On(ControllerOf, handle, [&](AnimationController* c) {
        if (start > end)
            return Fail(M3G_ERROR_ARGUMENT);
        c->activeStart = start;
        c->activeEnd = end;
        return 1;
    });
}

int32_t m3gAnimationController_getPosition(M3gHandle handle, int32_t worldTime, float* position)
{
    return On(ControllerOf, handle, [&](AnimationController* c) {
        *position = c->Position(worldTime);
        return 1;
    });
}

// Pins a sequence position to a world time. Both fields form one reference point and have to
// change together.
int32_t m3gAnimationController_setPosition(M3gHandle handle, float position, int32_t worldTime)
{
    return On(ControllerOf, handle, [&](AnimationController* c) {
        c->refPosition = position;
        c->refWorldTime = worldTime;
        return 1;
    });
}

int32_t m3gAnimationController_setSpeed(M3gHandle handle, float speed, int32_t worldTime)
{
    return On(ControllerOf, handle, [&](AnimationController* c) {
        // The position at that time stays where it is; only the rate changes.
        c->refPosition = c->Position(worldTime);
        // This has to follow the Position call above, which still needs the old reference time and
        // speed.
        c->refWorldTime = worldTime;
        c->speed = speed;
        return 1;
    });
}

M3G_FIELD_GETTER(AnimationController, M3G_KIND_ANIMATION_CONTROLLER, m3gAnimationController_getActiveIntervalStart,
                 int32_t, activeStart)
M3G_FIELD_GETTER(AnimationController, M3G_KIND_ANIMATION_CONTROLLER, m3gAnimationController_getActiveIntervalEnd,
                 int32_t, activeEnd)
M3G_FIELD_GETTER(AnimationController, M3G_KIND_ANIMATION_CONTROLLER, m3gAnimationController_getSpeed, float, speed)
M3G_FIELD_GETTER(AnimationController, M3G_KIND_ANIMATION_CONTROLLER, m3gAnimationController_getWeight, float,
                 weight)
M3G_FIELD_GETTER(AnimationController, M3G_KIND_ANIMATION_CONTROLLER, m3gAnimationController_getRefWorldTime,
                 int32_t, refWorldTime)

int32_t m3gAnimationTrack_create(M3gHandle sequenceHandle, int32_t property, M3gHandle* out)
{
    if (!Begin())
        return 0;
    KeyframeSequence* sequence = SequenceOf(sequenceHandle);
    if (!sequence)
        return Fail(M3G_ERROR_NULL);
    if (property < 256 || property > 276)
        return Fail(M3G_ERROR_ARGUMENT);
    AnimationTrack* track = NewObject<AnimationTrack>(M3G_KIND_ANIMATION_TRACK);
    if (!track)
        return 0;
    // The track takes its own reference, and only once it exists, so a failed creation leaves the
    // sequence's count unchanged.
    AddRef(sequence);
    track->sequence = sequence;
    track->property = property;
    *out = HandleOf(track);
    return 1;
}

// The handle comes with a reference that the caller has to release.
int32_t m3gAnimationTrack_getKeyframeSequence(M3gHandle handle, M3gHandle* sequence)
{
    return On(TrackOf, handle, [&](AnimationTrack* t) {
        AddRef(t->sequence);
        *sequence = HandleOf(t->sequence);
        return 1;
    });
}

int32_t m3gAnimationTrack_getController(M3gHandle handle, M3gHandle* controller)
{
    return On(TrackOf, handle, [&](AnimationTrack* t) {
        AddRef(t->controller);
        *controller = t->controller ? HandleOf(t->controller) : 0;
        return 1;
    });
}

int32_t m3gAnimationTrack_getTargetProperty(M3gHandle handle, int32_t* property)
{
    return On(TrackOf, handle, [&](AnimationTrack* t) {
        *property = t->property;
        return 1;
    });
}

int32_t m3gAnimationTrack_setController(M3gHandle handle, M3gHandle controllerHandle)
{
    return On(TrackOf, handle, [&](AnimationTrack* t) {
        AnimationController* controller = ControllerOf(controllerHandle);
        // Handle 0 detaches the controller; a nonzero handle that yields no controller is an error
        // and leaves the old one in place.
        if (controllerHandle && !controller)
            return Fail(M3G_ERROR_ARGUMENT);
        // The new reference is taken before the old one is dropped. If the same controller is set
        // again and the track holds its last reference, the other order would destroy it before it
        // is stored.
        AddRef(controller);
        Release(t->controller);
        t->controller = controller;
        return 1;
    });
}

// Only nodes are accepted, as the lookup is AsNode. A failed insertion returns 0.
int32_t m3gObject3D_addAnimationTrack(M3gHandle handle, M3gHandle trackHandle)
{
    return On(AsNode, handle, [&](Node* node) {
        AnimationTrack* track = TrackOf(trackHandle);
        if (!track)
            return Fail(M3G_ERROR_NULL);
        return node->tracks.Add(track) ? 1 : 0;
    });
}

int32_t m3gObject3D_removeAnimationTrack(M3gHandle handle, M3gHandle trackHandle)
{
    return On(AsNode, handle, [&](Node* node) {
        for (int32_t i = 0; i < node->tracks.count; ++i) {
            // Comparing handles avoids resolving trackHandle. The loop stops at the first match,
            // since removal changes the list it walks, and a track that isn't attached still
            // counts as success.
            if (HandleOf(node->tracks.items[i]) == trackHandle) {
                node->tracks.Remove(i);
                break;
            }
        }
        return 1;
    });
}

int32_t m3gObject3D_getAnimationTrackCount(M3gHandle handle, int32_t* count)
{
    return On(AsNode, handle, [&](Node* node) {
        *count = node->tracks.count;
        return 1;
    });
}

int32_t m3gObject3D_getAnimationTrack(M3gHandle handle, int32_t index, M3gHandle* track)
{
    return On(AsNode, handle, [&](Node* node) {
        if (index < 0 || index >= node->tracks.count)
            return Fail(M3G_ERROR_INDEX);
        // The caller gets a reference of its own, so the track survives its removal from the node.
        AddRef(node->tracks.items[index]);
        *track = HandleOf(node->tracks.items[index]);
        return 1;
    });
}

// Validity starts at the largest int32 and is only lowered during the walk, so a tree with nothing
// moving reports that maximum.
int32_t m3gObject3D_animate(M3gHandle handle, int32_t worldTime, int32_t* validity)
{
    return On(AsNode, handle, [&](Node* node) {
        *validity = 0x7FFFFFFF;
        AnimateNode(node, worldTime, validity);
        return 1;
    });
}
}
