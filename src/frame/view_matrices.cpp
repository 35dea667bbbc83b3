/*
 * Repeats in float the matrix steps of GL's fixed-function stack. Each StackMatrix method
 * multiplies its transform onto the right of the current matrix, so the last call made is the
 * first to act on a point. The `projective` flag, set by frustum and read by rotate, decides
 * whether products use all four rows. The free functions at the end run these methods on a fresh
 * matrix to give a camera's projection and view.
 */
#include "frame/view_matrices.h"

#include <cmath>

namespace {

// product = a * b, column-major. With `affine` both are taken to end in the
// row 0, 0, 0, 1 (GL's shortcut for matrices with no perspective in them):
// that row is not multiplied but written.
void multiply(float* product, const float* a, const float* b, bool affine)
{
    auto A = [&](int row, int column) { return a[column * 4 + row]; };
    auto B = [&](int row, int column) { return b[column * 4 + row]; };
    // Callers pass the same matrix as `product` and `a`, so the result is gathered here and copied
    // only once nothing more is read.
    float out[16];
    const int rows = affine ? 3 : 4;
    for (int i = 0; i < rows; ++i) {
        const float ai0 = A(i, 0), ai1 = A(i, 1), ai2 = A(i, 2), ai3 = A(i, 3);
        for (int j = 0; j < 4; ++j) {
            // Float addition depends on its order: regrouping these terms, or adding a 0 * ai3
            // term in the affine case, can change the last bits.
            float sum = ai0 * B(0, j) + ai1 * B(1, j) + ai2 * B(2, j);
            if (!affine)
                sum = sum + ai3 * B(3, j);
            else if (j == 3)
                sum = sum + ai3;
            out[j * 4 + i] = sum;
        }
    }
    if (affine) {
        out[3] = 0;
        out[7] = 0;
        out[11] = 0;
        out[15] = 1;
    }
    for (int k = 0; k < 16; ++k)
        product[k] = out[k];
}

} // namespace

void StackMatrix::rotate(float degrees, int axis)
{
    if (degrees == 0.f)
        return;
    // GL turns the angle to radians in double, then takes sine and cosine in float.
    const float angle = ::radians(degrees);
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    Mat4 r;
    // The two axes that turn, in cyclic order: axis 0 gives u = 1, v = 2, and axis 1 gives u = 2,
    // v = 0, which puts the sines where a right-handed turn needs them.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    r.at(u, u) = c;
    r.at(v, v) = c;
    r.at(u, v) = -s;
    r.at(v, u) = s;
    multiply(matrix.m, matrix.m, r.m, !projective);
}

void StackMatrix::translate(float x, float y, float z)
{
    float* m = matrix.m;
    // Only the last column changes, and its old value is read before being written, so no
    // temporary is needed.
    for (int row = 0; row < 4; ++row)
        m[12 + row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
}

void StackMatrix::scale(float x, float y, float z)
{
    float* m = matrix.m;
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
}

bool StackMatrix::frustum(double leftD, double rightD, double bottomD, double topD, double nearD, double farD)
{
    // Converted before the checks: two doubles that differ can become the same float, and the
    // planes are then refused.
    const float left = static_cast<float>(leftD), right = static_cast<float>(rightD);
    const float bottom = static_cast<float>(bottomD), top = static_cast<float>(topD);
    const float nearPlane = static_cast<float>(nearD), farPlane = static_cast<float>(farD);
    if (nearPlane <= 0.f || farPlane <= 0.f || nearPlane == farPlane || left == right || top == bottom)
        return false;
    const float x = (2.f * nearPlane) / (right - left);
    const float y = (2.f * nearPlane) / (top - bottom);
    const float a = (right + left) / (right - left);
    const float b = (top + bottom) / (top - bottom);
    const float c = -(farPlane + nearPlane) / (farPlane - nearPlane);
    const float d = -(2.f * farPlane * nearPlane) / (farPlane - nearPlane);
    Mat4 f;
    f.at(0, 0) = x;
    f.at(0, 2) = a;
    f.at(1, 1) = y;
    f.at(1, 2) = b;
    f.at(2, 2) = c;
    f.at(2, 3) = d;
    f.at(3, 2) = -1.f;
    f.at(3, 3) = 0.f;
    // Stays set for the life of this matrix, so later rotations keep the bottom row this product
    // fills.
    projective = true;
    multiply(matrix.m, matrix.m, f.m, false);
    return true;
}

void StackMatrix::place(const v3f& position, const v3f& scaling, const v3f& rotation)
{
    // A point is therefore turned about z, y and x, then scaled, then moved; swapping the scale
    // with the turns would change the result wherever the scale is uneven.
    translate(position.x, position.y, position.z);
    scale(scaling.x, scaling.y, scaling.z);
    rotate(rotation.x, 0);
    rotate(rotation.y, 1);
    rotate(rotation.z, 2);
}

ProjectionPlanes cameraPlanes(float fov, float nearPlane, float farPlane, int width, int height)
{
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float fovRadians = radians(fov);
    // Half the view's height at the near plane: 90 degrees with near 0.1 gives top 0.1, and an 800
    // x 400 view then gives right 0.2.
    const float top = std::tan(fovRadians / 2.f) * nearPlane;
    const float right = top * aspect;
    return {-right, right, -top, top, nearPlane, farPlane};
}

Mat4 projectionMatrix(const ProjectionPlanes& p)
{
    StackMatrix m;
    m.frustum(p.left, p.right, p.bottom, p.top, p.nearPlane, p.farPlane);
    return m.matrix;
}

Mat4 viewMatrix(float pitch, float yaw, float roll, const v3f& position)
{
    StackMatrix m;
    m.rotate(pitch, 0);
    m.rotate(yaw, 1);
    m.rotate(roll, 2);
    // Last, so it acts first: the world is moved to put the camera at the origin before it is
    // turned about it.
    m.translate(-position.x, -position.y, -position.z);
    return m.matrix;
}
