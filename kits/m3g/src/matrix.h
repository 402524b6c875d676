// 4x4 matrices (row-major, applied to column vectors) for transforms,
// nodes and the renderer.
#pragma once

namespace m3g {

struct Matrix {
    Matrix() { SetIdentity(); }
    void SetIdentity();
    float m[16];
};

Matrix Multiply(const Matrix& a, const Matrix& b);
// Radians about the axis (normalised); identity for a zero angle or axis.
Matrix Rotation(float angle, float ax, float ay, float az);
// A quaternion, normalised here; it must not be all zero.
Matrix QuaternionRotation(float qx, float qy, float qz, float qw);
// False for a singular matrix.
bool Invert(const Matrix& a, Matrix* out);
void Transform4(const Matrix& a, const float* in, float* out);

}  // namespace m3g
