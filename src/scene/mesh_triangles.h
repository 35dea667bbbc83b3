// The triangles of each mesh kind in its own space, exactly as the renderer
// draws them (shapes::storedGeometry / streamPiece for the shapes, a model's
// parts, posed or not, a game's arrays), each with its own bounding volume
// hierarchy: made once per shape and kept for the run, or kept by the object
// whose vertices move and refitted as they do.
#pragma once

#include "scene/bvh.h"

#include <brasslark/math3d.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Collections3d {
struct ModelData;
struct ModelVertex;
}

namespace shapes {
struct Shape;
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

/// The triangles of a shape that never changes (cube, sphere, plane,
/// cylinder, cone), made once per shape and kept for the run; null for the
/// other kinds and for a shape that sends nothing. A plane of any number of
/// cells is the square its cells tile exactly.
const TriangleSet* shapeTriangles(const shapes::Shape& shape);
/// Every part of a still model; null when it has no triangles. Kept with the
/// model for the run.
const TriangleSet* modelTriangles(const std::shared_ptr<const Collections3d::ModelData>& model);

/// Triangles over vertices: three indices a triangle into `vertices`
/// (indices past the vertices are left out).
struct TriangleSource {
    const std::vector<Collections3d::ModelVertex>* vertices = nullptr;   ///< the vertices
    const std::vector<std::uint32_t>* indices = nullptr;                 ///< three a triangle
};
/// Triangles over vertices that move (an animated model's pose, a game's
/// arrays); null when there are none.
std::unique_ptr<TriangleSet> movingTriangles(const std::vector<TriangleSource>& sources);
/// Takes the vertices of the sources as they are now into `set` (made by
/// movingTriangles from sources with the same triangles): its hierarchy is
/// refitted, not rebuilt.
void moveTriangles(TriangleSet& set, const std::vector<TriangleSource>& sources);

} // namespace scene_query
