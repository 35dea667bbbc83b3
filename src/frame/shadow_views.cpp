/*
 * Works out the matrices of a light's shadow map from the light and a sphere round the objects.
 * The two public functions pick an eye point, a direction and a depth range, and the helpers turn
 * these into a view and a projection. Both end by multiplying toTexture, projection and view,
 * which act on a world point from right to left.
 */
#include "frame/shadow_views.h"

#include <algorithm>
#include <cmath>

namespace {

// A view from `eye` looking along `forward`, as gluLookAt makes it.
Mat4 lookAlong(v3f eye, v3f forward)
{
    const v3f f = normalize(forward);
    // With `forward` within about 8 degrees of vertical, its cross product with the y axis would
    // shrink towards zero and leave no usable side vector, so x stands in.
    const v3f helper = std::fabs(f.y) > 0.99f ? v3f{1, 0, 0} : v3f{0, 1, 0};
    const v3f s = normalize(cross(f, helper));
    const v3f u = cross(s, f);
    Mat4 m;
    m.at(0, 0) = s.x, m.at(0, 1) = s.y, m.at(0, 2) = s.z;
    m.at(1, 0) = u.x, m.at(1, 1) = u.y, m.at(1, 2) = u.z;
    m.at(2, 0) = -f.x, m.at(2, 1) = -f.y, m.at(2, 2) = -f.z;
    m.at(0, 3) = -dot(s, eye);
    m.at(1, 3) = -dot(u, eye);
    m.at(2, 3) = dot(f, eye);
    return m;
}

Mat4 perspective(float fovDegrees, float nearPlane, float farPlane)
{
    // Half the angle in radians: 90 degrees gives tan(45 degrees) = 1, so f = 1.
    const float f = 1.f / std::tan(fovDegrees * 3.14159265f / 360.f);
    Mat4 m;
    m.at(0, 0) = f;
    m.at(1, 1) = f;
    m.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
    m.at(2, 3) = 2 * farPlane * nearPlane / (nearPlane - farPlane);
    m.at(3, 2) = -1;
    m.at(3, 3) = 0;
    return m;
}

Mat4 orthographic(float half, float nearPlane, float farPlane)
{
    Mat4 m;
    m.at(0, 0) = 1 / half;
    m.at(1, 1) = 1 / half;
    m.at(2, 2) = -2 / (farPlane - nearPlane);
    m.at(2, 3) = -(farPlane + nearPlane) / (farPlane - nearPlane);
    return m;
}

// Clip space [-1, 1] to the map's [0, 1].
Mat4 toTexture()
{
    Mat4 m;
    for (int i = 0; i < 3; ++i) {
        m.at(i, i) = 0.5f;
        m.at(i, 3) = 0.5f;
    }
    return m;
}

v3f orDefault(v3f direction, v3f fallback)
{
    // A NaN length fails the first comparison and an infinite one the second, so both take the
    // fallback, as a zero vector does.
    return lengthSquared(direction) > 1e-12f && std::isfinite(lengthSquared(direction)) ? direction : fallback;
}

} // namespace

ShadowView spotShadowView(v3f position, v3f axis, float cutoffDegrees, v3f center, float radius)
{
    ShadowView v;
    const float distance = length(center - position);
    const float farPlane = std::max(distance + radius, 1.f) * 1.01f;
    // Distance 10 and radius 2 give far 12.12 and near 7.2. With the light inside the sphere the
    // second term is 0 and a thousandth of far is used, then at least 0.05, since a perspective
    // near plane must stay above 0.
    const float nearPlane = std::max(farPlane * 1e-3f, std::max(distance - radius, 0.f) * 0.9f);
    const float cone = std::isfinite(cutoffDegrees) ? std::clamp(2 * cutoffDegrees, 1.f, 170.f) : 170.f;
    v.nearPlane = std::max(nearPlane, 0.05f);
    v.farPlane = farPlane;
    v.perspective = true;
    v.projection = perspective(cone, v.nearPlane, v.farPlane);
    v.view = lookAlong(position, orDefault(axis, {0, 0, -1}));
    v.toMap = toTexture() * v.projection * v.view;
    return v;
}

ShadowView directionalShadowView(v3f towardsLight, v3f center, float radius)
{
    ShadowView v;
    const v3f towards = normalize(orDefault(towardsLight, {0, 1, 0}));
    // The eye stands r before the centre, so radius 10 gives r = 10.1 and the sphere spans depths
    // 0.1 to 20.1 within 0 to 20.2.
    const float r = std::max(radius, 1e-3f) * 1.01f;
    v.nearPlane = 0;
    v.farPlane = 2 * r;
    v.projection = orthographic(r, 0.f, 2 * r);
    v.view = lookAlong(center + towards * r, towards * -1.f);
    v.toMap = toTexture() * v.projection * v.view;
    return v;
}
