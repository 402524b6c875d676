// Transforms: 4x4 matrices and their arithmetic.
#include "engine_internal.h"
#include "matrix.h"
#include "scene.h"

#include <cmath>
#include <cstring>

namespace m3g {

// Elements are stored by rows: row r, column c is m[r * 4 + c], which puts the diagonal at 0, 5,
// 10 and 15.
void Matrix::SetIdentity()
{
    std::memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Returns a * b. With column vectors, as Transform4 uses them, b acts first and a second. The
// product is built in a local, so a caller may assign it over either operand.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            // Summing in double leaves one rounding to float per element.
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.m[row * 4 + k]) * b.m[k * 4 + column];
            out.m[row * 4 + column] = static_cast<float>(sum);
        }
    return out;
}

// Axis-angle rotation, angle in radians. The axis may have any nonzero length. A quarter turn
// about (0, 0, 2) normalises to z = 1 with c = 0, s = 1, so row 0 is 0 -1 0 and row 1 is 1 0 0:
// the x axis turns to y.
Matrix Rotation(float angle, float ax, float ay, float az)
{
    Matrix r;
    const double length = std::sqrt(double(ax) * ax + double(ay) * ay + double(az) * az);
    // Leaves before the division by length; a zero angle needs no valid axis.
    if (angle == 0.0f || length == 0.0)
        return r;
    const double x = ax / length, y = ay / length, z = az / length;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double values[16] = {
        x * x * t + c,
        x * y * t - z * s,
        x * z * t + y * s,
        0,
        y * x * t + z * s,
        y * y * t + c,
        y * z * t - x * s,
        0,
        x * z * t - y * s,
        y * z * t + x * s,
        z * z * t + c,
        0,
        0,
        0,
        0,
        1,
    };
    for (int i = 0; i < 16; ++i)
        r.m[i] = static_cast<float>(values[i]);
    return r;
}

Matrix QuaternionRotation(float qx, float qy, float qz, float qw)
{
    Matrix r;
    const double length = std::sqrt(double(qx) * qx + double(qy) * qy + double(qz) * qz + double(qw) * qw);
    const double x = qx / length, y = qy / length, z = qz / length, w = qw / length;
    const double values[16] = {
        1 - 2 * (y * y + z * z),
        2 * (x * y - z * w),
        2 * (x * z + y * w),
        0,
        2 * (x * y + z * w),
        1 - 2 * (x * x + z * z),
        2 * (y * z - x * w),
        0,
        2 * (x * z - y * w),
        2 * (y * z + x * w),
        1 - 2 * (x * x + y * y),
        0,
        0,
        0,
        0,
        1,
    };
    for (int i = 0; i < 16; ++i)
        r.m[i] = static_cast<float>(values[i]);
    return r;
}

// Reduces the pair [a | identity] until the left half is the identity; the right half is then the
// inverse. On false, out is left unwritten.
bool Invert(const Matrix& a, Matrix* out)
{
    // Gauss-Jordan elimination with partial pivoting, in double.
    double work[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 8; ++column)
            work[row][column] = column < 4 ? a.m[row * 4 + column] : (column - 4 == row ? 1.0 : 0.0);
    for (int column = 0; column < 4; ++column) {
        // Takes the largest remaining entry of the column as the pivot. This copes with a zero on
        // the diagonal and keeps rounding errors from growing in the division.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(work[row][column]) > std::fabs(work[pivot][column]))
                pivot = row;
        if (std::fabs(work[pivot][column]) < 1e-30)
            return false;
        if (pivot != column)
            for (int k = 0; k < 8; ++k)
                std::swap(work[pivot][k], work[column][k]);
        // Copied out because the loop overwrites this very element when k reaches column; factor
        // below is held for the same reason.
        const double scale = work[column][column];
        for (int k = 0; k < 8; ++k)
            work[column][k] /= scale;
        // Clears the column above the pivot as well as below, so no back substitution is needed.
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            const double factor = work[row][column];
            for (int k = 0; k < 8; ++k)
                work[row][k] -= factor * work[column][k];
        }
    }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out->m[row * 4 + column] = static_cast<float>(work[row][column + 4]);
    return true;
}

// Computes a * in for a column vector of four. in and out must not overlap: out[0] is written
// while later rows still read in[0].
void Transform4(const Matrix& a, const float* in, float* out)
{
    for (int row = 0; row < 4; ++row) {
        double sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += double(a.m[row * 4 + k]) * in[k];
        out[row] = static_cast<float>(sum);
    }
}

namespace {

Transform* Get(M3gHandle handle)
{
    return As<Transform>(handle, M3G_KIND_TRANSFORM);
}

// Null when no object could be made; the create functions then return 0 without calling Fail
// themselves.
Transform* New(const Matrix& matrix)
{
    Transform* t = NewObject<Transform>(M3G_KIND_TRANSFORM);
    if (t)
        t->matrix = matrix;
    return t;
}

// Runs change on the transform of the handle, after the operation's start.
template <typename Change>
int32_t Modify(M3gHandle handle, Change change)
{
    if (!Begin())
        return 0;
    Transform* t = Get(handle);
    if (!t)
        return Fail(M3G_ERROR_NULL);
    // The change's result becomes the operation's: 1 for success or what Fail returned. A change
    // with several returns must give them all one type, or the lambda's return type can't be
    // deduced.
    return change(t);
}

}  // namespace

}  // namespace m3g

using namespace m3g;

extern "C" {

int32_t m3gTransform_create(M3gHandle* out)
{
    if (!Begin())
        return 0;
    Transform* t = New(Matrix());
    if (!t)
        return 0;
    *out = HandleOf(t);
    return 1;
}

// Copies the matrix by value, so later changes to the source do not reach the new transform. out
// is written only on success.
int32_t m3gTransform_createCopy(M3gHandle source, M3gHandle* out)
{
    if (!Begin())
        return 0;
    Transform* from = Get(source);
    if (!from)
        return Fail(M3G_ERROR_NULL);
    Transform* t = New(from->matrix);
    if (!t)
        return 0;
    *out = HandleOf(t);
    return 1;
}

// Writes 16 floats, row by row; there is no count to check, so the caller's buffer must have that
// room.
int32_t m3gTransform_get(M3gHandle handle, float* matrix)
{
    return Modify(handle, [&](Transform* t) {
        if (!matrix)
            return Fail(M3G_ERROR_NULL);
        std::memcpy(matrix, t->matrix.m, sizeof t->matrix.m);
        return 1;
    });
}

int32_t m3gTransform_set(M3gHandle handle, const float* matrix, int32_t count)
{
    return Modify(handle, [&](Transform* t) {
        if (!matrix)
            return Fail(M3G_ERROR_NULL);
        // Extra elements are allowed and ignored: with a count of 20 the first 16 are used.
        if (count < 16)
            return Fail(M3G_ERROR_ARGUMENT);
        std::memcpy(t->matrix.m, matrix, sizeof t->matrix.m);
        return 1;
    });
}

int32_t m3gTransform_setTransform(M3gHandle handle, M3gHandle source)
{
    return Modify(handle, [&](Transform* t) {
        Transform* from = Get(source);
        if (!from)
            return Fail(M3G_ERROR_NULL);
        t->matrix = from->matrix;
        return 1;
    });
}

int32_t m3gTransform_setIdentity(M3gHandle handle)
{
    return Modify(handle, [](Transform* t) {
        t->matrix.SetIdentity();
        return 1;
    });
}

int32_t m3gTransform_invert(M3gHandle handle)
{
    return Modify(handle, [](Transform* t) {
        // Inverted into a local, so a singular matrix leaves the transform as it was.
        Matrix inverse;
        if (!Invert(t->matrix, &inverse))
            return Fail(M3G_ERROR_SINGULAR);
        t->matrix = inverse;
        return 1;
    });
}

int32_t m3gTransform_transpose(M3gHandle handle)
{
    return Modify(handle, [](Transform* t) {
        // A separate result is needed: writing in place would overwrite m[4] with m[1] before m[4]
        // had been moved.
        Matrix out;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                out.m[column * 4 + row] = t->matrix.m[row * 4 + column];
        t->matrix = out;
        return 1;
    });
}

// Sets the matrix to itself times other, so other acts on a vector first. Passing the same handle
// twice squares the matrix.
int32_t m3gTransform_postMultiply(M3gHandle handle, M3gHandle other)
{
    return Modify(handle, [&](Transform* t) {
        Transform* right = Get(other);
        if (!right)
            return Fail(M3G_ERROR_NULL);
        t->matrix = Multiply(t->matrix, right->matrix);
        return 1;
    });
}

int32_t m3gTransform_postRotate(M3gHandle handle, float angle, float ax, float ay, float az)
{
    return Modify(handle, [&](Transform* t) {
        // A zero axis is refused only with a nonzero angle; with angle 0 Rotation returns before
        // it uses the axis.
        if (angle != 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f)
            return Fail(M3G_ERROR_ARGUMENT);
        t->matrix = Multiply(t->matrix, Rotation(angle, ax, ay, az));
        return 1;
    });
}

int32_t m3gTransform_postRotateQuat(M3gHandle handle, float qx, float qy, float qz, float qw)
{
    return Modify(handle, [&](Transform* t) {
        if (qx == 0.0f && qy == 0.0f && qz == 0.0f && qw == 0.0f)
            return Fail(M3G_ERROR_ARGUMENT);
        t->matrix = Multiply(t->matrix, QuaternionRotation(qx, qy, qz, qw));
        return 1;
    });
}

int32_t m3gTransform_postScale(M3gHandle handle, float sx, float sy, float sz)
{
    return Modify(handle, [&](Transform* t) {
        // Only three diagonal elements are set, here and in the translation below three others;
        // the rest relies on a default Matrix being the identity.
        Matrix s;
        s.m[0] = sx;
        s.m[5] = sy;
        s.m[10] = sz;
        t->matrix = Multiply(t->matrix, s);
        return 1;
    });
}

// The offsets go in the last column, so they are multiplied by a vector's fourth component: (1, 2,
// 3, 1) moves by the full offset, (1, 2, 3, 0) not at all.
int32_t m3gTransform_postTranslate(M3gHandle handle, float tx, float ty, float tz)
{
    return Modify(handle, [&](Transform* t) {
        Matrix translation;
        translation.m[3] = tx;
        translation.m[7] = ty;
        translation.m[11] = tz;
        t->matrix = Multiply(t->matrix, translation);
        return 1;
    });
}

int32_t m3gTransform_transformVectors(M3gHandle handle, float* vectors, int32_t count)
{
    return Modify(handle, [&](Transform* t) {
        if (!vectors)
            return Fail(M3G_ERROR_NULL);
        // count is in floats, not vectors: 8 means two vectors, 6 is refused, and 0 succeeds
        // without touching anything.
        if (count < 0 || count % 4 != 0)
            return Fail(M3G_ERROR_ARGUMENT);
        for (int32_t i = 0; i < count; i += 4) {
            // The result goes back over the input, and Transform4 can't work in place, so each
            // vector is copied first.
            float in[4];
            std::memcpy(in, vectors + i, sizeof in);
            Transform4(t->matrix, in, vectors + i);
        }
        return 1;
    });
}
}
