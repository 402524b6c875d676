// The animation natives over the engine stand-in: the tables of each class
// and the values keyframe sequences give a node at world times.
#include "m3g_engine_fixture.h"

#include "mx_native_method.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace m3g_test {
namespace {

constexpr char kSequence[] = "javax/microedition/m3g/KeyframeSequence";
constexpr char kController[] = "javax/microedition/m3g/AnimationController";
constexpr char kTrack[] = "javax/microedition/m3g/AnimationTrack";
constexpr char kGroup[] = "javax/microedition/m3g/Group";
constexpr char kTransformable[] = "javax/microedition/m3g/Transformable";
constexpr char kIae[] = "java/lang/IllegalArgumentException";
constexpr VmkitObject kNull = nullptr;

// Builds the chain an animation needs: keyframe sequence, track with controller, and a group that
// carries the track. The tests then call animate with a world time and read the node back.
class M3gAnimation : public M3gEngine {
protected:
    // Copies the bits straight into the array; a Java float and a C++ float are both four bytes
    // here.
    static VmkitObject Floats(const std::vector<float>& values)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_FLOAT, static_cast<int32_t>(values.size()));
        std::memcpy(mxNativeMethod_getArrayData(array), values.data(), values.size() * 4);
        return array;
    }
    // Returns a copy, so the values stay as they were when later natives write to the array.
    static std::vector<float> FloatValues(VmkitObject array)
    {
        const float* data = static_cast<const float*>(mxNativeMethod_getArrayData(array));
        return std::vector<float>(data, data + mxNativeMethod_getArrayLength(array));
    }
    // A two-keyframe sequence (times 0 and 100) of the values, duration 200.
    static VmkitObject Sequence(int32_t interpolation, const std::vector<float>& first,
                                const std::vector<float>& second)
    {
        // The component count is taken from the first keyframe, so the second needs as many
        // values; setKeyframe refuses an array that is too short.
        VmkitObject k = New(kSequence, {2, static_cast<int32_t>(first.size()), interpolation});
        Call(kSequence, "setKeyframe", k, {0, 0, Floats(first)});
        Call(kSequence, "setKeyframe", k, {1, 100, Floats(second)});
        Call(kSequence, "setDuration", k, {200});
        return k;
    }
    // A group animated by the sequence on the property, speed 1 from time 0.
    static VmkitObject Animated(VmkitObject sequence, int32_t property)
    {
        VmkitObject group = New(kGroup);
        // The track's create returns an engine handle as an integer, and Peer supplies the Java
        // object the later calls work on.
        VmkitObject track = Peer(kTrack,
                                 static_cast<M3gHandle>(Int(kTrack, "create", nullptr, {sequence, property})));
        // Without a controller setting of its own, world time equals sequence time, which lets the
        // tests pass keyframe times directly to animate.
        Call(kTrack, "setController", track, {New(kController)});
        // Checked here because a refused track would leave the group still, and the error would
        // show up later as a wrong translation.
        EXPECT_EQ(Threw(Call(kObject3D, "addAnimationTrack", group, {track})), "");
        return group;
    }
    static std::vector<float> Translation(VmkitObject node)
    {
        VmkitObject out = Floats({0, 0, 0});
        Call(kTransformable, "getTranslation", node, {out});
        return FloatValues(out);
    }
};

TEST_F(M3gAnimation, SequencesControllersAndTracksKeepToTheirRanges)
{
    VmkitObject k = New(kSequence, {2, 3, M3G_INTERPOLATION_LINEAR});
    VmkitObject controller = New(kController);
    VmkitObject group = New(kGroup);
    // The rows share k, controller and group, so their order matters: the refused values come
    // before the accepted one, and the checks after the table read back what was accepted last.
    RunTable({
        {kSequence, "create", nullptr, {0, 3, 176}, kIae},
        {kSequence, "create", nullptr, {2, 0, 176}, kIae},
        {kSequence, "create", nullptr, {2, 3, 175}, kIae},
        {kSequence, "create", nullptr, {2, 3, 181}, kIae},
        {kSequence, "setDuration", k, {0}, kIae},
        {kSequence, "setDuration", k, {1}, ""},
        {kSequence, "setRepeatMode", k, {191}, kIae},
        {kSequence, "setRepeatMode", k, {194}, kIae},
        {kSequence, "setRepeatMode", k, {193}, ""},
        {kSequence, "setKeyframe", k, {2, 0, Floats({1, 2, 3})}, "java/lang/IndexOutOfBoundsException"},
        {kSequence, "setKeyframe", k, {0, -1, Floats({1, 2, 3})}, kIae},
        {kSequence, "setKeyframe", k, {0, 0, kNull}, "java/lang/NullPointerException"},
        {kSequence, "setKeyframe", k, {0, 0, Floats({1, 2})}, kIae},
        {kSequence, "setKeyframe", k, {1, 40, Floats({1, 2, 3})}, ""},
        {kSequence, "setValidRange", k, {0, 2}, "java/lang/IndexOutOfBoundsException"},
        {kSequence, "setValidRange", k, {1, 1}, ""},
        {kController, "setWeight", controller, {-1.0f}, kIae},
        {kController, "setWeight", controller, {0.5f}, ""},
        {kController, "setActiveInterval", controller, {10, 5}, kIae},
        {kController, "setActiveInterval", controller, {5, 10}, ""},
        {kTrack, "create", nullptr, {kNull, 275}, "java/lang/NullPointerException"},
        {kTrack, "create", nullptr, {k, 255}, kIae},
        {kTrack, "create", nullptr, {k, 277}, kIae},
        {kObject3D, "addAnimationTrack", group, {kNull}, "java/lang/NullPointerException"},
        {kObject3D, "getAnimationTrack", group, {0}, "java/lang/IndexOutOfBoundsException"},
    });
    // One element longer than the three components. The 9 must survive, which shows that
    // getKeyframe writes no further than the component count. Its return value is the keyframe's
    // time, 40.
    VmkitObject value = Floats({0, 0, 0, 9});
    EXPECT_EQ(Int(kSequence, "getKeyframe", k, {1, value}), 40);
    EXPECT_EQ(FloatValues(value), (std::vector<float>{1, 2, 3, 9}));
    // The duration of 1 stands beside a keyframe at time 40: setKeyframe accepted that time
    // without comparing it to the duration.
    EXPECT_EQ(Int(kSequence, "getDuration", k), 1);
    EXPECT_EQ(Int(kSequence, "getRepeatMode", k), 193);
    EXPECT_EQ(Int(kSequence, "getValidRangeFirst", k), 1);
    EXPECT_EQ(Int(kSequence, "getKeyframeCount", k), 2);
    EXPECT_EQ(Int(kController, "getActiveIntervalEnd", controller), 10);
    // Float results come back as raw bits in the integer value, so they have to be converted
    // before they are compared.
    EXPECT_EQ(SWV_BitsFloat(Int(kController, "getWeight", controller)), 0.5f);

    // Position: the reference point moves with every speed change.
    EXPECT_EQ(Threw(Call(kController, "setSpeed", controller, {2.0f, 10})), "");
    // At speed 1 the position at time 10 is 10. From there speed 2 applies: 10 + 2 * (20 - 10) =
    // 30.
    EXPECT_EQ(SWV_BitsFloat(Int(kController, "getPosition", controller, {20})), 30.0f);
    EXPECT_EQ(Threw(Call(kController, "setPosition", controller, {5.0f, 0})), "");
    // setPosition keeps the speed of 2 and moves the reference to time 0: 5 + 2 * 10 = 25.
    EXPECT_EQ(SWV_BitsFloat(Int(kController, "getPosition", controller, {10})), 25.0f);
    EXPECT_EQ(Int(kController, "getRefWorldTime", controller), 0);
}

TEST_F(M3gAnimation, KeyframesInterpolateIntoTheNodesAtWorldTimes)
{
    // With keyframes at 0 and 100 and a duration of 200, time 50 is half way. Time 150 is past the
    // last keyframe, so the constant mode holds its value. Time 250 loops to 250 - 200 = 50. A
    // step holds the first value at 50 and changes exactly at 100.
    const struct {
        int32_t interpolation;
        int32_t repeat;
        int32_t time;
        std::vector<float> translation;
    } kCases[] = {
        {M3G_INTERPOLATION_LINEAR, M3G_REPEAT_CONSTANT, 50, {5, 10, 15}},
        {M3G_INTERPOLATION_LINEAR, M3G_REPEAT_CONSTANT, 150, {10, 20, 30}},
        {M3G_INTERPOLATION_LINEAR, M3G_REPEAT_LOOP, 250, {5, 10, 15}},
        {M3G_INTERPOLATION_STEP, M3G_REPEAT_CONSTANT, 50, {0, 0, 0}},
        {M3G_INTERPOLATION_STEP, M3G_REPEAT_CONSTANT, 100, {10, 20, 30}},
    };
    // Each case gets its own sequence and group, so no translation is carried over from the case
    // before.
    for (const auto& c : kCases) {
        VmkitObject k = Sequence(c.interpolation, {0, 0, 0}, {10, 20, 30});
        Call(kSequence, "setRepeatMode", k, {c.repeat});
        VmkitObject group = Animated(k, M3G_PROPERTY_TRANSLATION);
        // The answer is 1 while the controller is active, even at time 150, where the value no
        // longer changes.
        EXPECT_EQ(Int(kObject3D, "animate", group, {c.time}), 1);
        const std::vector<float> t = Translation(group);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[i], c.translation[i], 1e-5) << c.interpolation << " " << c.repeat << " " << c.time;
    }

    // Half way from no rotation to half a turn about z is a quarter turn.
    VmkitObject spin = Animated(Sequence(M3G_INTERPOLATION_SLERP, {0, 0, 0, 1}, {0, 0, 1, 0}),
                                M3G_PROPERTY_ORIENTATION);
    Int(kObject3D, "animate", spin, {50});
    VmkitObject orientation = Floats({0, 0, 0, 0});
    Call(kTransformable, "getOrientation", spin, {orientation});
    const std::vector<float> o = FloatValues(orientation);
    // The keyframes are quaternions (x, y, z, w), but getOrientation gives an angle in degrees
    // followed by the axis. So o[0] is the 90 degrees and o[3] the z component of the axis.
    EXPECT_NEAR(o[0], 90.0f, 1e-3);
    EXPECT_NEAR(o[3], 1.0f, 1e-5);

    // A child is animated with its group; an inactive controller leaves it.
    VmkitObject k = Sequence(M3G_INTERPOLATION_LINEAR, {0, 0, 0}, {10, 20, 30});
    VmkitObject child = Animated(k, M3G_PROPERTY_TRANSLATION);
    VmkitObject parent = New(kGroup);
    Call(kGroup, "addChild", parent, {child});
    // Just the parent is animated, and the child holds the track. Time 100 falls on the last
    // keyframe, which gives x 10.
    EXPECT_EQ(Int(kObject3D, "animate", parent, {100}), 1);
    EXPECT_NEAR(Translation(child)[0], 10.0f, 1e-5);
    M3gHandle track = 0;
    // Animated does not hand out its controller, so the test goes from the child's engine handle
    // to the track and on to the controller.
    m3gObject3D_getAnimationTrack(HandleOf(child), 0, &track);
    M3gHandle controller = 0;
    m3gAnimationTrack_getController(track, &controller);
    // Time 50 lies outside 500 to 600, so the controller is inactive for the next animate.
    m3gAnimationController_setActiveInterval(controller, 500, 600);
    // The largest int is the answer when no active controller drives the tree. The child keeps x
    // 10, where an active controller would have moved it to 5.
    EXPECT_EQ(Int(kObject3D, "animate", parent, {50}), 0x7FFFFFFF);
    EXPECT_NEAR(Translation(child)[0], 10.0f, 1e-5);
}

// From INT32_MIN to INT32_MAX the elapsed time is 4294967295, which does not fit in 32 bits, so
// the difference has to be taken in a wider type.
TEST_F(M3gAnimation, ControllerPositionsSpanTheWholeWorldTimeRange)
{
    VmkitObject controller = New(kController);
    ASSERT_EQ(Threw(Call(kController, "setPosition", controller, {0.0f, INT32_MIN})), "");
    VmkitCallResult result = Call(kController, "getPosition", controller, {INT32_MAX});
    ASSERT_EQ(Threw(result), "");
    // The literal rounds to 4294967296, as floats of this size lie hundreds apart. A tolerance of
    // 1 therefore admits that one float value.
    EXPECT_NEAR(SWV_BitsFloat(result.intValue), 4294967295.0f, 1.0f);
}

// A valid range whose first keyframe is after its last wraps: keyframe 2
// (time 80, x 20) runs on to keyframe 0 (time 0, x 10) one duration (100)
// later; keyframe 1 (x 999) is outside the range.
TEST_F(M3gAnimation, AWrappingValidRangeRunsOnPastTheEnd)
{
    // Time 90 is half way from 80 to 100, giving 15. Time 185 loops to 85, a quarter of the way,
    // giving 17.5. Looped time 30 is after keyframe 0 and before keyframe 2, so 10 is held. In
    // constant mode, 50 comes before the range starts and gives 20, and 150 comes after it ends
    // and gives 10.
    const struct {
        int32_t repeat;
        int32_t time;
        float x;
    } kCases[] = {
        {M3G_REPEAT_LOOP, 90, 15},     {M3G_REPEAT_LOOP, 185, 17.5f}, {M3G_REPEAT_LOOP, 30, 10},
        {M3G_REPEAT_CONSTANT, 90, 15}, {M3G_REPEAT_CONSTANT, 50, 20}, {M3G_REPEAT_CONSTANT, 150, 10},
    };
    for (const auto& c : kCases) {
        VmkitObject k = New(kSequence, {3, 3, M3G_INTERPOLATION_LINEAR});
        Call(kSequence, "setKeyframe", k, {0, 0, Floats({10, 0, 0})});
        // Far from the expected results, so a wrong use of this keyframe would show clearly in x.
        Call(kSequence, "setKeyframe", k, {1, 40, Floats({999, 0, 0})});
        Call(kSequence, "setKeyframe", k, {2, 80, Floats({20, 0, 0})});
        Call(kSequence, "setDuration", k, {100});
        Call(kSequence, "setRepeatMode", k, {c.repeat});
        // A first index greater than the last must be accepted; were it refused, the cases would
        // test an ordinary range, so the test stops here.
        ASSERT_EQ(Threw(Call(kSequence, "setValidRange", k, {2, 0})), "");
        VmkitObject group = Animated(k, M3G_PROPERTY_TRANSLATION);
        Int(kObject3D, "animate", group, {c.time});
        EXPECT_NEAR(Translation(group)[0], c.x, 1e-4) << c.repeat << " " << c.time;
    }
}

}  // namespace
}  // namespace m3g_test
