/*
 * Vector and 4 x 4 matrix arithmetic, with the camera's axes and angles worked out from it.
 * Matrices act on column vectors and are stored column by column: an offset sits in m[12] to
 * m[14], and in a product the right-hand factor acts first. The builders write only the entries
 * that differ from the identity, which a new Mat4 has to hold. anglesTowards undoes what
 * cameraForward does with the same roll.
 */
#include <brasslark/math3d.h>

#include <cmath>

namespace {

// Radians in one degree: multiplied by on the way into sin and cos, divided by on the way out of
// asin and atan2.
constexpr double kDegree = kPi / 180;

} // namespace

namespace {

// In double: the squares of large or tiny floats would leave float's range.
double lengthOf(v3f a)
{
    const double x = a.x, y = a.y, z = a.z;
    return std::sqrt(x * x + y * y + z * z);
}

} // namespace

float length(v3f a)
{
    return static_cast<float>(lengthOf(a));
}

bool isFinite(v3f a)
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

v3f normalize(v3f a)
{
    const double l = lengthOf(a);
    // A zero vector has no direction and comes back unchanged. The negated test also catches NaN,
    // which compares false with any number.
    if (!(l > 0) || !std::isfinite(l))
        return a;
    return {static_cast<float>(a.x / l), static_cast<float>(a.y / l), static_cast<float>(a.z / l)};
}

Mat4 Mat4::translation(v3f offset)
{
    Mat4 t;
    t.m[12] = offset.x;
    t.m[13] = offset.y;
    t.m[14] = offset.z;
    return t;
}

Mat4 Mat4::scaling(v3f factors)
{
    Mat4 s;
    s.m[0] = factors.x;
    s.m[5] = factors.y;
    s.m[10] = factors.z;
    return s;
}

namespace {

// A rotation in the plane of axes a and b (a towards b), the way each of
// the three axis rotations is built.
Mat4 planeRotation(int a, int b, float degrees)
{
    const double radians = static_cast<double>(degrees) * kDegree;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    Mat4 r;
    r.at(a, a) = c;
    // Turning 90 degrees from axis 0 towards axis 1 has c about 0 and s = 1: (1, 0, 0) becomes (0,
    // 1, 0).
    r.at(a, b) = -s;
    r.at(b, a) = s;
    r.at(b, b) = c;
    return r;
}

} // namespace

Mat4 Mat4::rotationX(float degrees)
{
    return planeRotation(1, 2, degrees);
}

Mat4 Mat4::rotationY(float degrees)
{
    // From z towards x: with the two axes swapped the sines would change sign and the turn would
    // go the other way.
    return planeRotation(2, 0, degrees);
}

Mat4 Mat4::rotationZ(float degrees)
{
    return planeRotation(0, 1, degrees);
}

Mat4 Mat4::placement(v3f position, v3f scaleFactors, v3f rotationDegrees)
{
    // Read from the right: a point is turned about z, y, then x, then scaled, then moved. Scaling
    // thus follows the outer axes, not the turned ones: with 90 degrees about z and factors (2, 1,
    // 1), (1, 0, 0) becomes (0, 1, 0) and is not stretched.
    return translation(position) * scaling(scaleFactors) * rotationX(rotationDegrees.x) * rotationY(rotationDegrees.y)
        * rotationZ(rotationDegrees.z);
}

Mat4 Mat4::operator*(const Mat4& other) const
{
    Mat4 product;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += at(row, k) * other.at(k, column);
            product.at(row, column) = sum;
        }
    return product;
}

v3f Mat4::transformPoint(v3f p) const
{
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Matrices without perspective give w = 1 and need no division; at w = 0 the division would
    // give infinities or NaN.
    if (w == 1.f || w == 0.f)
        return {x, y, z};
    return {x / w, y / w, z / w};
}

v3f Mat4::transformDirection(v3f d) const
{
    // The offset in m[12] to m[14] is left out: moving a thing does not change its directions.
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
        m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

Mat4 Mat4::transposed() const
{
    Mat4 t;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            t.at(row, column) = at(column, row);
    return t;
}

Mat4 Mat4::inverse() const
{
    // Gauss-Jordan elimination with partial pivoting, in double.
    double a[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            a[row][column] = at(row, column);
            a[row][column + 4] = row == column ? 1 : 0;
        }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        // No usable pivot means the matrix has no inverse: the result is then all zeros, which
        // callers can test for. The negated test takes a NaN pivot the same way.
        if (!(std::fabs(a[pivot][column]) > 1e-30)) {
            Mat4 none;
            for (float& v : none.m)
                v = 0;
            return none;
        }
        if (pivot != column)
            for (int k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[column][k]);
        const double scaleBy = 1 / a[column][column];
        for (int k = 0; k < 8; ++k)
            a[column][k] *= scaleBy;
        for (int row = 0; row < 4; ++row) {
            if (row == column || a[row][column] == 0)
                continue;
            // Copied first, since the loop overwrites a[row][column] when k reaches column.
            const double factor = a[row][column];
            for (int k = 0; k < 8; ++k)
                a[row][k] -= factor * a[column][k];
        }
    }
    Mat4 result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result.at(row, column) = static_cast<float>(a[row][column + 4]);
    return result;
}

// The view turns world points by Rx(pitch) Ry(yaw) Rz(roll); its axes in
// world space are the rows of that matrix, i.e. its transpose applied to
// the view's own axes.
namespace {

v3f viewAxis(float yaw, float pitch, float roll, v3f axis)
{
    const Mat4 view = Mat4::rotationX(pitch) * Mat4::rotationY(yaw) * Mat4::rotationZ(roll);
    return normalize(view.transposed().transformDirection(axis));
}

} // namespace

v3f cameraForward(float yaw, float pitch, float roll)
{
    return viewAxis(yaw, pitch, roll, {0, 0, -1});
}

v3f cameraRight(float yaw, float pitch, float roll)
{
    return viewAxis(yaw, pitch, roll, {1, 0, 0});
}

v3f cameraUp(float yaw, float pitch, float roll)
{
    return viewAxis(yaw, pitch, roll, {0, 1, 0});
}

bool anglesTowards(v3f direction, float roll, float& yaw, float& pitch)
{
    const v3f unit = normalize(direction);
    // normalize hands back zero and non-finite vectors as they came, so they are caught here, with
    // yaw and pitch left untouched.
    if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z) || lengthSquared(unit) == 0)
        return false;
    // Undo the roll, then the forward vector is (sin y cos p, -sin p, -cos y cos p).
    const v3f g = Mat4::rotationZ(roll).transformDirection(unit);
    // Rounding can take g.y just past 1, where asin gives NaN.
    const double sinPitch = std::fmax(-1.0, std::fmin(1.0, -static_cast<double>(g.y)));
    pitch = static_cast<float>(std::asin(sinPitch) / kDegree);
    // With no roll, (1, 0, 0) gives yaw 90 and pitch 0.
    yaw = static_cast<float>(std::atan2(static_cast<double>(g.x), -static_cast<double>(g.z)) / kDegree);
    return true;
}
