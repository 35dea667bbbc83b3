// The shape a body collides with, made from the mesh of its object as it is
// drawn (the triangles the queries test, scale and pose included) or from
// the sizes the game gave.
#pragma once

#include <brasslark/physics.h>
#include <brasslark/scene3d.h>

#include <array>
#include <memory>
#include <vector>

class btCollisionShape;
class btTriangleMesh;

namespace physics {

/// A body's collision shape and what it needs kept alive.
struct FittedShape {
    /// Shared between bodies of the same simple shape and size.
    std::shared_ptr<btCollisionShape> shape;
    /// A triangle shape's own copy of the triangles.
    std::unique_ptr<btTriangleMesh> mesh;
    /// The shape's centre from the object's origin, along the object's
    /// turned axes: the body's centre of mass sits there.
    v3f centre;
    /// What tells a box, ball, capsule or cylinder of one size from any
    /// other, for sharing: its kind (0 for shapes made of the mesh, which
    /// are not shared) and sizes.
    std::array<float, 4> key{};
};

/// What fitting found wrong; the caller says it.
enum class FitProblem {
    None,
    NothingToFit,         ///< no extents and no triangles: no shape at all
    FlatHull,             ///< a hull of no volume: a box of the bounds stands in
    TrianglesOnDynamic,   ///< triangles asked for a dynamic body: its hull stands in
};

/// Makes the shape of `body` from `triangles` (three points a triangle, in
/// the body's frame: the object's origin, turned with it, scale included)
/// of a mesh of kind `mesh`.
FitProblem fitShape(const Collections3d::Body& body, Collections3d::MeshKind mesh, const std::vector<v3f>& triangles,
    FittedShape& out);

} // namespace physics
