// The exact tests the scene queries are made of, on single triangles and
// convex polygons: a ray crossing, the closest point, overlap with a box,
// and the first touch of a moving sphere.
#pragma once

#include <brasslark/math3d.h>

namespace scene_query {

/// Where the ray o + t d crosses the triangle abc from either side: true
/// with `t` (>= 0) when it does. Edges and corners count.
bool rayTriangle(v3f o, v3f d, v3f a, v3f b, v3f c, float& t);

/// The point of triangle abc nearest to p.
v3f closestOnTriangle(v3f p, v3f a, v3f b, v3f c);

/// Whether triangle abc and the box (centre, half sizes) share a point
/// (separating axes).
bool triangleTouchesBox(v3f a, v3f b, v3f c, v3f center, v3f half);

/// The first touch of a sphere of `radius` whose centre moves from `start`
/// along `move` (over t in 0..1) with the convex planar polygon of `count`
/// (3 or 4) corners `p`, from either side. True with `t` and the unit
/// normal from the polygon towards the centre at that moment. A sphere
/// that already overlaps the polygon touches it at t = 0 only when it moves
/// deeper; otherwise it is free to leave.
bool sweepSpherePolygon(v3f start, v3f move, float radius, const v3f* p, int count, float& t, v3f& normal);

} // namespace scene_query
