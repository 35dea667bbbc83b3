// The views lights cast shadows from: for each directional or spot light
// that casts them, the projection and view of its shadow map, fitted round
// the objects that cast or receive shadows, and the matrix taking a world
// point to the map's texture coordinates and depth.
#pragma once

#include <brasslark/math3d.h>

/// A shadow map's view of the world.
struct ShadowView {
    Mat4 projection, view;
    /// World point -> (s, t, depth, w) in the map's [0, 1] range.
    Mat4 toMap;
    /// The distances the map's depth runs over, from the light.
    float nearPlane = 0, farPlane = 1;
    /// Depth in perspective (a spot light's), else even along the distance.
    bool perspective = false;
};

/// A spot light's view: from `position` along `axis`, its cone's full
/// angle (2 x `cutoffDegrees`, kept under 170) covering the map, out to the
/// far side of the sphere (`center`, `radius`) round the objects.
ShadowView spotShadowView(v3f position, v3f axis, float cutoffDegrees, v3f center, float radius);
/// A directional light's view: along -`towardsLight`, an orthographic box
/// round the sphere (`center`, `radius`).
ShadowView directionalShadowView(v3f towardsLight, v3f center, float radius);
