// The triangles of each mesh kind in its own space, exactly as the renderer
// draws them (shapes::storedGeometry / streamPiece for the cube and the
// sphere, the model's parts), made once per shape and kept for the run, each
// with its own bounding volume hierarchy.
#pragma once

#include "scene/bvh.h"

#include <brasslark/math3d.h>

#include <functional>
#include <memory>
#include <vector>

namespace Collections3d {
struct ModelData;
}

namespace scene_query {

/// Triangles of one mesh in object space, and the questions asked of them.
class TriangleSet {
public:
    virtual ~TriangleSet() = default;
    /// Around every triangle.
    Aabb bounds;

    /// The nearest crossing of o + t d with t in [0, limit]: lowers `limit`
    /// to it and sets `normal` to the triangle's (not unit, either side).
    virtual bool raycast(v3f o, v3f d, float& limit, v3f& normal) const = 0;
    /// How many triangles o + t d crosses with t > 0 (odd: o is inside a closed surface).
    virtual int crossings(v3f o, v3f d) const = 0;
    /// Calls visit(a, b, c) for every triangle that may reach into `box`.
    virtual void triangles(const Aabb& box, const std::function<void(v3f, v3f, v3f)>& visit) const = 0;
};

/// The cube's 12 triangles.
const TriangleSet& cubeTriangles();
/// The sphere of `resolution` bands; null below 1.
const TriangleSet* sphereTriangles(int resolution);
/// Every part of the model; null when it has no triangles. Kept with the
/// model for the run.
const TriangleSet* modelTriangles(const std::shared_ptr<const Collections3d::ModelData>& model);

} // namespace scene_query
