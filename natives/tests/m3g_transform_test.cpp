// Transform's natives over the engine stand-in: the arithmetic (checked to
// 1e-5) and the checks of each native.
#include "m3g_engine_fixture.h"

#include "mx_native_method.h"
#include "vmkit/java_call.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace m3g_test {
namespace {

constexpr char kTransform[] = "javax/microedition/m3g/Transform";
using Matrix = std::array<float, 16>;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Each test drives the natives through Call or Int, on objects made by NewTransform, and reads the
// result back as a Matrix. Threw gives the class name of the pending exception, and an empty text
// means the call returned normally. The matrices are written row by row, so the translation sits
// at indices 3, 7 and 11.
class M3gTransform : public M3gEngine {
protected:
    // The static native create answers the engine handle as an int, and Peer ties that handle to a
    // Java object. Each call therefore gives a transform of its own.
    static VmkitObject NewTransform()
    {
        return Peer(kTransform, static_cast<M3gHandle>(Int(kTransform, "create", nullptr)));
    }
    static VmkitObject Floats(const std::vector<float>& values)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_FLOAT, static_cast<int32_t>(values.size()));
        std::memcpy(mxNativeMethod_getArrayData(array), values.data(), values.size() * sizeof(float));
        return array;
    }
    static std::vector<float> Values(VmkitObject array)
    {
        const float* data = static_cast<const float*>(mxNativeMethod_getArrayData(array));
        return std::vector<float>(data, data + mxNativeMethod_getArrayLength(array));
    }
    // The array starts filled with -9 so that an element the native leaves unwritten shows up as a
    // wrong value instead of passing for a zero.
    static Matrix Get(VmkitObject transform)
    {
        VmkitObject out = Floats(std::vector<float>(16, -9.0f));
        EXPECT_EQ(Threw(Call(kTransform, "get", transform, {out})), "");
        Matrix m{};
        const std::vector<float> values = Values(out);
        std::copy(values.begin(), values.end(), m.begin());
        return m;
    }
    static void Set(VmkitObject transform, const Matrix& m)
    {
        EXPECT_EQ(Threw(Call(kTransform, "set", transform, {Floats(std::vector<float>(m.begin(), m.end()))})), "");
    }
    static void ExpectNear(const Matrix& actual, const Matrix& expected, const std::string& what)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " [" << i << "]";
    }
    // The point through the transform (w = 1).
    static std::vector<float> Apply(VmkitObject transform, float x, float y, float z)
    {
        VmkitObject vector = Floats({x, y, z, 1});
        EXPECT_EQ(Threw(Call(kTransform, "transform", transform, {vector})), "");
        return Values(vector);
    }
};

TEST_F(M3gTransform, InverseTimesMatrixIsTheIdentity)
{
    VmkitObject t = NewTransform();
    EXPECT_EQ(Get(t), kIdentity);
    // The upper 3x3 part has determinant 5, so the inverse exists but holds fractions such as 0.6
    // and -0.2. That is why the product is compared with a tolerance and not exactly.
    Set(t, {2, 0, 1, 3, 0, 1, 0, -4, 1, 0, 3, 5, 0, 0, 0, 1});
    // createCopy is static and takes the source as an argument. The copy needs its own engine
    // object: if invert reached t as well, the product below would be the inverse squared.
    VmkitObject copy = Peer(kTransform, static_cast<M3gHandle>(Int(kTransform, "createCopy", nullptr, {t})));
    EXPECT_EQ(Threw(Call(kTransform, "invert", copy)), "");
    EXPECT_EQ(Threw(Call(kTransform, "postMultiply", copy, {t})), "");
    ExpectNear(Get(copy), kIdentity, "inverse x matrix");
}

TEST_F(M3gTransform, PostOperationsComposeOnTheRight)
{
    // Translate, then rotate 90 degrees about z, then scale: the point is
    // scaled first and translated last.
    VmkitObject t = NewTransform();
    // The point (1, 1, 1) is scaled to (2, 3, 4), turned to (-3, 2, 4) and moved to (7, 2, 4). The
    // axis given to postRotate has length 2, so the result also depends on the axis being
    // normalised.
    EXPECT_EQ(Threw(Call(kTransform, "postTranslate", t, {10.0f, 0.0f, 0.0f})), "");
    EXPECT_EQ(Threw(Call(kTransform, "postRotate", t, {90.0f, 0.0f, 0.0f, 2.0f})), "");
    EXPECT_EQ(Threw(Call(kTransform, "postScale", t, {2.0f, 3.0f, 4.0f})), "");
    const std::vector<float> p = Apply(t, 1, 1, 1);
    const std::vector<float> expected = {10 - 3, 2, 4, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(p[i], expected[i], 1e-5) << i;

    // A quaternion of 90 degrees about z is the same rotation.
    VmkitObject q = NewTransform();
    // Half the angle is 45 degrees, whose sine and cosine are both the root of 0.5. Multiplying
    // both parts by 3 makes the quaternion non-unit, so it matches the rotation only if the native
    // normalises it.
    const float half = std::sqrt(0.5f);
    EXPECT_EQ(Threw(Call(kTransform, "postRotateQuat", q, {0.0f, 0.0f, half * 3, half * 3})), "");
    VmkitObject r = NewTransform();
    EXPECT_EQ(Threw(Call(kTransform, "postRotate", r, {90.0f, 0.0f, 0.0f, 1.0f})), "");
    ExpectNear(Get(q), Get(r), "quaternion");

    // Transposing twice is the matrix again; identity resets.
    Set(r, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(Threw(Call(kTransform, "transpose", r)), "");
    // Transposing only moves elements, so exact comparison holds: the 2 at index 1 goes to index
    // 4, and the 5 at index 4 goes to index 1.
    EXPECT_EQ(Get(r), (Matrix{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
    EXPECT_EQ(Threw(Call(kTransform, "setIdentity", r)), "");
    EXPECT_EQ(Get(r), kIdentity);
    EXPECT_EQ(Threw(Call(kTransform, "setTransform", r, {t})), "");
    EXPECT_EQ(Get(r), Get(t));
}

TEST_F(M3gTransform, EachNativeRefusesWhatTheEngineRefuses)
{
    VmkitObject t = NewTransform();
    VmkitObject none = nullptr;
    // The rows share one transform, so the accepted ones must leave it unchanged too: a zero angle
    // is allowed even with a zero axis, and (0, 0, 0, 2) normalises to the identity rotation. A
    // row that really altered the matrix would break the identity check after the loop.
    const struct {
        const char* method;
        std::vector<Arg> args;
        const char* exception;
    } kCases[] = {
        {"postRotate", {90.0f, 0.0f, 0.0f, 0.0f}, "java/lang/IllegalArgumentException"},
        {"postRotate", {0.0f, 0.0f, 0.0f, 0.0f}, ""},
        {"postRotateQuat", {0.0f, 0.0f, 0.0f, 0.0f}, "java/lang/IllegalArgumentException"},
        {"postRotateQuat", {0.0f, 0.0f, 0.0f, 2.0f}, ""},
        {"postMultiply", {none}, "java/lang/NullPointerException"},
        {"setTransform", {none}, "java/lang/NullPointerException"},
        {"get", {none}, "java/lang/NullPointerException"},
        {"set", {none}, "java/lang/NullPointerException"},
        {"set", {Floats(std::vector<float>(15, 1.0f))}, "java/lang/IllegalArgumentException"},
        {"get", {Floats(std::vector<float>(15, 1.0f))}, "java/lang/IllegalArgumentException"},
        {"transform", {none}, "java/lang/NullPointerException"},
        {"transform", {Floats({1, 2, 3})}, "java/lang/IllegalArgumentException"},
        {"createCopy", {none}, "java/lang/NullPointerException"},
    };
    for (const auto& c : kCases) {
        std::vector<uintptr_t> slots;
        for (const Arg& arg : c.args)
            slots.push_back(arg.slot);
        // createCopy is the one static native in the table, so it gets no receiver; the others run
        // on t.
        const bool isStatic = std::string(c.method) == "createCopy";
        const VmkitCallResult result = vmkit::CallNativeSlots(kTransform, c.method, slots, isStatic ? nullptr : t);
        EXPECT_EQ(Threw(result), c.exception) << c.method;
    }
    // None of the refused calls changed the matrix.
    EXPECT_EQ(Get(t), kIdentity);

    // A singular matrix does not invert and stays as it was.
    const Matrix zero{};
    Set(t, zero);
    EXPECT_EQ(Threw(Call(kTransform, "invert", t)), "java/lang/ArithmeticException");
    EXPECT_EQ(Get(t), zero);
}

TEST_F(M3gTransform, FinalizingReleasesTheTransform)
{
    VmkitObject t = NewTransform();
    // The exact count relies on no engine object being alive when the test begins.
    EXPECT_EQ(m3gEngine_liveObjects(), 1);
    EXPECT_EQ(Call(kTransform, "finalize", t).status, VMKIT_CALL_RETURNED);
    // Finalizing clears the handle kept in the Java object as well as releasing the engine's
    // object, so the peer no longer names anything.
    EXPECT_EQ(HandleOf(t), 0u);
    EXPECT_EQ(m3gEngine_liveObjects(), 0);
}

}  // namespace
}  // namespace m3g_test
