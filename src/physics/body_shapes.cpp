/*
 * Turns a mesh's triangles, or sizes given with the body, into one Bullet collision shape.
 * fitShape() first settles which shape to make, then its half sizes and centre, and then builds
 * it. The order matters, because each fallback (triangles to hull, flat hull to box) changes what
 * the later steps read. Simple shapes also get a key by which equal ones can be shared; nothing is
 * kept between calls.
 */
#include "physics/body_shapes.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

namespace c3 = Collections3d;

namespace physics {

namespace {

// Below this a size is taken as this: Bullet's solver has nothing to hold on
// to in a shape thinner than a hair.
constexpr float kThinnest = 0.005f;

btVector3 bt(v3f v)
{
    return {v.x, v.y, v.z};
}

// Starts inside out, so the first point sets both ends and a set of no points stays recognisable:
// min.x is then above max.x and valid() is false.
struct Extent {
    v3f min{1e30f, 1e30f, 1e30f};
    v3f max{-1e30f, -1e30f, -1e30f};
    bool valid() const { return min.x <= max.x; }
    v3f centre() const { return (min + max) * 0.5f; }
    v3f half() const
    {
        const v3f h = (max - min) * 0.5f;
        return {std::max(h.x, kThinnest), std::max(h.y, kThinnest), std::max(h.z, kThinnest)};
    }
};

Extent extentOf(const std::vector<v3f>& points)
{
    Extent e;
    for (const v3f& p : points) {
        e.min = {std::min(e.min.x, p.x), std::min(e.min.y, p.y), std::min(e.min.z, p.z)};
        e.max = {std::max(e.max.x, p.x), std::max(e.max.y, p.y), std::max(e.max.z, p.z)};
    }
    return e;
}

// Relative, so that it works at any scale: 10 and 10.0005 count as equal (0.0005 is within 0.001),
// 0.1 and 0.1005 do not. Two zeros are equal.
bool near(float a, float b)
{
    return std::fabs(a - b) <= 1e-4f * std::max(std::fabs(a), std::fabs(b));
}

// Whether the points span a volume: a hull of a flat or thin set has none,
// and Bullet would give it no inertia to turn with.
bool hasVolume(const Extent& e)
{
    const v3f size = e.max - e.min;
    const float largest = std::max({size.x, size.y, size.z});
    return largest > 0 && std::min({size.x, size.y, size.z}) > 1e-4f * largest;
}

std::shared_ptr<btCollisionShape> hull(const std::vector<v3f>& points, v3f centre)
{
    auto shape = std::make_shared<btConvexHullShape>();
    // Points are stored from the centre, since the body's centre of mass sits at the shape's
    // origin. The bounds are left alone while adding (false) and worked out once afterwards.
    for (const v3f& p : points)
        shape->addPoint(bt(p - centre), false);
    shape->recalcLocalAabb();
    // Down to the hull's own corners: collision tests walk every point kept.
    shape->optimizeConvexHull();
    return shape;
}

} // namespace

FitProblem fitShape(const c3::Body& body, c3::MeshKind mesh, const std::vector<v3f>& triangles, FittedShape& out)
{
    out = FittedShape();
    const v3f given = body.extents;
    const bool sized = given.x > 0 || given.y > 0 || given.z > 0;
    const Extent extent = extentOf(triangles);
    FitProblem problem = FitProblem::None;

    c3::BodyShape kind = body.shape;
    if (kind == c3::BodyShape::Fitted) {
        const v3f h = extent.half();
        switch (mesh) {
        case c3::MeshKind::Cube: kind = c3::BodyShape::Box; break;
        case c3::MeshKind::Sphere:
            kind = near(h.x, h.y) && near(h.y, h.z) ? c3::BodyShape::Sphere : c3::BodyShape::Hull;
            break;
        case c3::MeshKind::Cylinder: kind = near(h.x, h.z) ? c3::BodyShape::Cylinder : c3::BodyShape::Hull; break;
        case c3::MeshKind::Plane: kind = c3::BodyShape::Box; break;
        default:
            kind = body.kind == c3::BodyKind::Dynamic ? c3::BodyShape::Hull : c3::BodyShape::Triangles;
            break;
        }
        if (sized && (kind == c3::BodyShape::Hull || kind == c3::BodyShape::Triangles))
            kind = c3::BodyShape::Box;
    }
    if (kind == c3::BodyShape::Triangles && body.kind == c3::BodyKind::Dynamic) {
        kind = c3::BodyShape::Hull;
        problem = FitProblem::TrianglesOnDynamic;
    }
    const bool fromMesh = kind == c3::BodyShape::Hull || kind == c3::BodyShape::Triangles || !sized;
    if (fromMesh && !extent.valid())
        return FitProblem::NothingToFit;

    // These are half sizes, and one of them above zero makes all three count: {1, 0, 1} gives 1,
    // 0.005 and 1, about the object's origin rather than the mesh's middle.
    v3f half = sized ? v3f{std::max(given.x, kThinnest), std::max(given.y, kThinnest), std::max(given.z, kThinnest)}
                     : extent.half();
    out.centre = sized ? v3f{} : extent.centre();
    if (kind == c3::BodyShape::Hull && !hasVolume(extent)) {
        kind = c3::BodyShape::Box;
        half = extent.half();
        out.centre = extent.centre();
        problem = FitProblem::FlatHull;
    }

    switch (kind) {
    case c3::BodyShape::Box:
        // A plane is a face with nothing behind it. Standing still (a floor,
        // a wall), its slab lies just under the face, thick enough that what
        // falls on it does not pass through; moving, it is a thin card.
        if (!sized && mesh == c3::MeshKind::Plane && body.shape == c3::BodyShape::Fitted) {
            if (body.kind == c3::BodyKind::Static) {
                // A quarter of the shorter half side, held between 0.05 and 1: a 2 by 2 plane gets
                // 0.25, a 10 by 10 one gets 1 (1.25 cut down). The centre then drops by as much,
                // which keeps the top face at extent.max.y.
                half.y = std::min(1.f, std::max(0.05f, 0.25f * std::min(half.x, half.z)));
                out.centre.y = extent.max.y - half.y;
            } else {
                half.y = std::max(half.y, 0.02f);
            }
        }
        out.shape = std::make_shared<btBoxShape>(bt(half));
        out.key = {1, half.x, half.y, half.z};
        break;
    case c3::BodyShape::Sphere: {
        const float radius = std::max({half.x, half.y, half.z});
        out.shape = std::make_shared<btSphereShape>(radius);
        out.key = {2, radius, 0, 0};
        break;
    }
    case c3::BodyShape::Capsule: {
        const float radius = sized ? half.x : std::max(half.x, half.z);
        // Bullet's capsule length runs between the centres of its two caps: half height 1 and
        // radius 0.3 give 1.4, or 2 with the caps. Where the radius is at least the half height it
        // is 0, a ball.
        const float length = std::max(0.f, 2 * (half.y - radius));
        out.shape = std::make_shared<btCapsuleShape>(radius, length);
        out.key = {3, radius, length, 0};
        break;
    }
    case c3::BodyShape::Cylinder: {
        const float radius = sized ? half.x : std::max(half.x, half.z);
        out.shape = std::make_shared<btCylinderShape>(btVector3(radius, half.y, radius));
        out.key = {4, radius, half.y, 0};
        break;
    }
    case c3::BodyShape::Hull: out.shape = hull(triangles, out.centre); break;
    case c3::BodyShape::Triangles:
    case c3::BodyShape::Fitted: {
        out.centre = {};
        // The shape keeps a pointer to this triangle mesh, not a copy, so out.mesh must live as
        // long as the shape. The points go in unmoved, hence the zero centre.
        out.mesh = std::make_unique<btTriangleMesh>();
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3)
            out.mesh->addTriangle(bt(triangles[i]), bt(triangles[i + 1]), bt(triangles[i + 2]), false);
        out.shape = std::make_shared<btBvhTriangleMeshShape>(out.mesh.get(), true);
        break;
    }
    }
    return problem;
}

} // namespace physics
