/*
 * Turns geometry into triangle sets that answer three questions: the nearest ray hit, the number
 * of ray crossings, and the triangles near a box. Triangles are gathered, put under a bounding
 * hierarchy and reordered to match it; very fine spheres are generated by height instead. Built-in
 * shapes and loaded models come from two maps that are filled on first request and never emptied,
 * so the returned pointers stay good and belong to the maps. Meshes whose vertices move get a set
 * of their own from movingTriangles, which the caller owns and updates with moveTriangles.
 */
#include "scene/mesh_triangles.h"

#include "scene/geometry_tests.h"
#include "shapes/shapes.h"

#include <brasslark/model.h>

#include <cmath>
#include <cstring>
#include <map>

namespace scene_query {

namespace {

// Spheres above this resolution are not held whole (as the renderer does
// not hold them): their bands are made again for each query that reaches them.
constexpr int kMaxHeldResolution = 128;

// Copied as bytes, since the position sits inside a larger vertex record that need not be aligned
// for floats. With a stride of 32 and the position at 20, vertex 3 is read from byte 3 * 32 + 20 =
// 116.
v3f positionAt(const shapes::Geometry& g, std::size_t vertex)
{
    float xyz[3];
    std::memcpy(xyz, static_cast<const unsigned char*>(g.vertices) + vertex * g.layout.stride + g.layout.position,
        sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}

// Every triangle of the geometry as drawn: quads split the way GL splits them.
template <class Visit>
void forEachTriangle(const shapes::Geometry& g, Visit&& visit)
{
    // A tail too short for a whole face is dropped: 10 quad corners give faces at k = 0 and 4, and
    // corners 8 and 9 are left out.
    const std::size_t count = g.drawCount();
    auto corner = [&](std::size_t k) { return positionAt(g, g.indices ? g.indices[k] : k); };
    if (g.primitive == shapes::Primitive::Quads) {
        for (std::size_t k = 0; k + 3 < count; k += 4) {
            const v3f a = corner(k), b = corner(k + 1), c = corner(k + 2), d = corner(k + 3);
            visit(a, b, c);
            visit(a, c, d);
        }
    } else {
        for (std::size_t k = 0; k + 2 < count; k += 3)
            visit(corner(k), corner(k + 1), corner(k + 2));
    }
}

// Dividing by zero would give infinity, and infinity times a zero distance is NaN, which spoils
// the comparisons of a box test. A huge finite number gives 0 there instead, and the sign of a
// negative zero is kept.
void inverseOf(v3f d, float inverse[3])
{
    const float c[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i)
        inverse[i] = c[i] != 0 ? 1.f / c[i] : (std::signbit(c[i]) ? -1e30f : 1e30f);
}

Aabb triangleBox(v3f a, v3f b, v3f c)
{
    Aabb box;
    for (const v3f& p : {a, b, c}) {
        const float xyz[3] = {p.x, p.y, p.z};
        box.grow(xyz);
    }
    return box;
}

// Triangles held in a hierarchy of their own, in leaf order.
class HeldTriangles : public TriangleSet {
public:
    // Triangle i owns corners 3i to 3i + 2. After finish() that i is also the number the hierarchy
    // hands to its callbacks, so neither may be reordered alone.
    std::vector<v3f> corners;   // three per triangle
    Bvh bvh;

    void add(v3f a, v3f b, v3f c) { corners.insert(corners.end(), {a, b, c}); }

    // Builds the hierarchy and puts the triangles in its leaf order; returns
    // where each came from.
    std::vector<std::uint32_t> finish()
    {
        const std::size_t count = corners.size() / 3;
        std::vector<Aabb> boxes(count);
        for (std::size_t i = 0; i < count; ++i) {
            boxes[i] = triangleBox(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
            bounds.grow(boxes[i]);
        }
        bvh.build(boxes, 4);
        // Entry k of `old` is the former number of the triangle now at place k: with {2, 0, 1},
        // the corners of triangle 2 move to the front. A caller that keeps data per triangle must
        // apply the same order.
        const std::vector<std::uint32_t> old = bvh.renumber();
        std::vector<v3f> ordered;
        ordered.reserve(old.size() * 3);
        for (std::uint32_t i : old)
            ordered.insert(ordered.end(), {corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]});
        corners.swap(ordered);
        return old;
    }

    // The corners moved (same triangles, same order): every box again.
    void refit()
    {
        const std::size_t count = corners.size() / 3;
        boxes_.resize(count);
        // Emptied first, or a mesh that shrinks would keep its widest bounds.
        bounds = Aabb();
        for (std::size_t i = 0; i < count; ++i) {
            boxes_[i] = triangleBox(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2]);
            bounds.grow(boxes_[i]);
        }
        // The tree is refitted, not rebuilt; the boxes are already in leaf order because the
        // corners are.
        bvh.refitAll(boxes_);
    }

    // A hit lowers `nearest`, so a later triangle wins just when it is as near or nearer. The
    // normal follows the corner order: it is not scaled to unit length or turned to face the ray,
    // and without a hit it is left alone.
    bool raycast(v3f o, v3f d, float& limit, v3f& normal) const override
    {
        const float origin[3] = {o.x, o.y, o.z};
        float inverse[3];
        inverseOf(d, inverse);
        bool hit = false;
        bvh.ray(origin, inverse, limit, [&](std::uint32_t tri, float& nearest) {
            const v3f* p = &corners[3 * tri];
            float t = 0;
            if (rayTriangle(o, d, p[0], p[1], p[2], t) && t <= nearest) {
                nearest = t;
                normal = cross(p[1] - p[0], p[2] - p[0]);
                hit = true;
            }
        });
        return hit;
    }

    // Unlike raycast, the callback does not shorten the ray, since triangles behind the first hit
    // must be counted too. A surface exactly at the origin (t = 0) does not count.
    int crossings(v3f o, v3f d) const override
    {
        const float origin[3] = {o.x, o.y, o.z};
        float inverse[3];
        inverseOf(d, inverse);
        float limit = 1e30f;
        int count = 0;
        bvh.ray(origin, inverse, limit, [&](std::uint32_t tri, float&) {
            const v3f* p = &corners[3 * tri];
            float t = 0;
            if (rayTriangle(o, d, p[0], p[1], p[2], t) && t > 0)
                ++count;
        });
        return count;
    }

    void triangles(const Aabb& box, const std::function<void(v3f, v3f, v3f)>& visit) const override
    {
        bvh.overlap(box, [&](std::uint32_t tri) {
            const v3f* p = &corners[3 * tri];
            // What gets through overlaps by its box; the triangle itself may still miss the query
            // box.
            if (triangleBox(p[0], p[1], p[2]).overlaps(box))
                visit(p[0], p[1], p[2]);
        });
    }

private:
    std::vector<Aabb> boxes_;
};

// A sphere too large to hold: made band by band, only the bands whose
// height range the query reaches.
class BandedSphere : public TriangleSet {
public:
    explicit BandedSphere(int resolution) : n_(resolution)
    {
        const float corner[2][3] = {{-1, -1, -1}, {1, 1, 1}};
        bounds.grow(corner[0]);
        bounds.grow(corner[1]);
        // The grid's corners lie on the unit sphere up to float rounding.
        for (int i = 0; i < 3; ++i) {
            bounds.min[i] -= 1e-5f;
            bounds.max[i] += 1e-5f;
        }
    }

    bool raycast(v3f o, v3f d, float& limit, v3f& normal) const override
    {
        float low = 0, high = 0, enter = 0, leave = 0;
        if (!heights(o, d, limit, low, high, enter, leave))
            return false;
        bool hit = false;
        // The bands are chosen once, from the limit as given; hits then lower `limit`, so farther
        // triangles in the remaining bands fail the comparison.
        bands(low, high, [&](v3f a, v3f b, v3f c) {
            float t = 0;
            if (rayTriangle(o, d, a, b, c, t) && t <= limit) {
                limit = t;
                normal = cross(b - a, c - a);
                hit = true;
            }
        });
        return hit;
    }

    int crossings(v3f o, v3f d) const override
    {
        float low = 0, high = 0, enter = 0, leave = 0;
        if (!heights(o, d, 1e30f, low, high, enter, leave))
            return 0;
        int count = 0;
        bands(low, high, [&](v3f a, v3f b, v3f c) {
            float t = 0;
            if (rayTriangle(o, d, a, b, c, t) && t > 0)
                ++count;
        });
        return count;
    }

    void triangles(const Aabb& box, const std::function<void(v3f, v3f, v3f)>& visit) const override
    {
        if (!box.overlaps(bounds))
            return;
        bands(box.min[1], box.max[1], [&](v3f a, v3f b, v3f c) {
            if (triangleBox(a, b, c).overlaps(box))
                visit(a, b, c);
        });
    }

private:
    int n_;

    // The height range of the ray's stretch inside the bounds.
    bool heights(v3f o, v3f d, float limit, float& low, float& high, float& enter, float& leave) const
    {
        const float origin[3] = {o.x, o.y, o.z};
        float inverse[3];
        inverseOf(d, inverse);
        if (!rayEntersBox(bounds, origin, inverse, limit, enter))
            return false;
        // The ray leaves the box at the nearest of the three far faces, or at the limit if that
        // comes first. From (0, 0.5, -3) along (0, 0, 1) it is inside from about t = 2 to 4 at a
        // constant height of 0.5, so just the bands around that height are made.
        leave = limit;
        for (int i = 0; i < 3; ++i) {
            const float t0 = (bounds.min[i] - origin[i]) * inverse[i], t1 = (bounds.max[i] - origin[i]) * inverse[i];
            leave = std::min(leave, std::max(t0, t1));
        }
        const float y0 = o.y + d.y * enter, y1 = o.y + d.y * leave;
        low = std::min(y0, y1);
        high = std::max(y0, y1);
        return true;
    }

    template <class Visit>
    void bands(float low, float high, Visit&& visit) const
    {
        const shapes::Shape shape = shapes::sphere(n_);
        shapes::Scratch scratch;
        // Bands climb from the bottom pole to the top in equal angles. With n_ = 200, band 100
        // covers heights from sin(0) = 0 to sin(pi / 200), about 0.0157, before padding.
        for (int band = 0; band < n_; ++band) {
            // Heights of the band's edges, padded for the float rounding of its corners.
            const double bottom = std::sin(kPi * band / n_ - kPi / 2) - 1e-5;
            const double top = std::sin(kPi * (band + 1) / n_ - kPi / 2) + 1e-5;
            if (top < low || bottom > high)
                continue;
            forEachTriangle(shapes::streamPiece(shape, static_cast<std::size_t>(band), scratch), visit);
        }
    }
};

std::unique_ptr<TriangleSet> held(const shapes::Shape& shape)
{
    auto set = std::make_unique<HeldTriangles>();
    shapes::Scratch scratch;
    forEachTriangle(shapes::storedGeometry(shape, scratch), [&](v3f a, v3f b, v3f c) { set->add(a, b, c); });
    set->finish();
    return set;
}

// Triangles over vertices that move: each remembers the vertices it was
// made from, so that new positions are taken in place.
class MovingSet : public HeldTriangles {
public:
    // `source` is a place in the list given to movingTriangles; `index` holds the triangle's three
    // vertices within that source.
    struct Corners {
        std::uint32_t source, index[3];
    };
    std::vector<Corners> from;   // per triangle, in leaf order
};

// Resolution 128 is still held, 129 is made in bands. The caller owns the raw pointer and must put
// it in a smart pointer, as shapeTriangles does.
const TriangleSet* built(const shapes::Shape& shape)
{
    if (shape.kind == shapes::Kind::Sphere && shape.resolution > kMaxHeldResolution)
        return new BandedSphere(shape.resolution);
    return held(shape).release();
}

} // namespace

const TriangleSet* shapeTriangles(const shapes::Shape& shape)
{
    // The key keeps what shapes the triangles and drops the rest, such as a plane's tiling, so
    // that objects differing in that alone share one set. Kinds not listed get null.
    shapes::Shape key;
    switch (shape.kind) {
    case shapes::Kind::Cube: key = shapes::cube(); break;
    case shapes::Kind::Sphere: key = shapes::sphere(shape.resolution); break;
    // However many cells, a plane's triangles tile the one square exactly.
    case shapes::Kind::Plane: key = shapes::plane(1, 1, 1); break;
    case shapes::Kind::Cylinder: key = shapes::cylinder(shape.resolution); break;
    case shapes::Kind::Cone: key = shapes::cone(shape.resolution); break;
    default: return nullptr;
    }
    if (shapes::empty(key))
        return nullptr;
    static std::map<std::pair<int, int>, std::unique_ptr<const TriangleSet>> sets;
    // The first lookup of a key inserts a null entry, which is then filled in place.
    std::unique_ptr<const TriangleSet>& set = sets[{static_cast<int>(key.kind), key.resolution}];
    if (!set)
        set.reset(built(key));
    return set.get();
}

namespace {

template <class Visit>
void forEachSourceTriangle(const std::vector<TriangleSource>& sources, Visit&& visit)
{
    // Indices are checked here against their own source's vertices, and a triangle with one out of
    // range is skipped whole. moveTriangles relies on this and does not check again.
    for (std::uint32_t s = 0; s < sources.size(); ++s) {
        const std::vector<Collections3d::ModelVertex>& vertices = *sources[s].vertices;
        const std::vector<std::uint32_t>& indices = *sources[s].indices;
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
            const std::uint32_t i[3] = {indices[k], indices[k + 1], indices[k + 2]};
            if (i[0] < vertices.size() && i[1] < vertices.size() && i[2] < vertices.size())
                visit(s, i);
        }
    }
}

v3f positionOf(const Collections3d::ModelVertex& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

std::unique_ptr<TriangleSet> movingTriangles(const std::vector<TriangleSource>& sources)
{
    auto set = std::make_unique<MovingSet>();
    std::vector<MovingSet::Corners> from;
    forEachSourceTriangle(sources, [&](std::uint32_t s, const std::uint32_t i[3]) {
        const std::vector<Collections3d::ModelVertex>& v = *sources[s].vertices;
        set->add(positionOf(v[i[0]]), positionOf(v[i[1]]), positionOf(v[i[2]]));
        from.push_back({s, {i[0], i[1], i[2]}});
    });
    if (from.empty())
        return nullptr;
    // `from` was recorded in the order of adding, so it must be rearranged the way finish()
    // rearranged the corners, or later moves would write positions into the wrong triangles.
    const std::vector<std::uint32_t> order = set->finish();
    set->from.reserve(from.size());
    for (std::uint32_t k : order)
        set->from.push_back(from[k]);
    return set;
}

// The set must come from movingTriangles, as the cast is unchecked, and the sources must be the
// same list in the same order with no fewer vertices. Positions are read again, indices are not.
void moveTriangles(TriangleSet& set, const std::vector<TriangleSource>& sources)
{
    MovingSet& moving = static_cast<MovingSet&>(set);
    for (std::size_t t = 0; t < moving.from.size(); ++t) {
        const MovingSet::Corners& c = moving.from[t];
        const std::vector<Collections3d::ModelVertex>& v = *sources[c.source].vertices;
        for (int k = 0; k < 3; ++k)
            moving.corners[3 * t + static_cast<std::size_t>(k)] = positionOf(v[c.index[k]]);
    }
    // Without this the boxes would still describe the old places, and queries would miss triangles
    // that moved.
    moving.refit();
}

// Works from the parts' stored vertices, without animation. A model with no usable triangle keeps
// a null entry, so later calls get that answer without scanning it again.
const TriangleSet* modelTriangles(const std::shared_ptr<const Collections3d::ModelData>& model)
{
    if (!model)
        return nullptr;
    struct Kept {
        std::shared_ptr<const Collections3d::ModelData> model;   // keeps the key's address taken
        std::unique_ptr<HeldTriangles> triangles;
    };
    static std::map<const Collections3d::ModelData*, Kept> models;
    auto found = models.find(model.get());
    if (found == models.end()) {
        Kept kept{model, std::make_unique<HeldTriangles>()};
        for (const Collections3d::ModelPart& part : model->parts) {
            const std::size_t count = part.vertices.size();
            for (std::size_t k = 0; k + 2 < part.indices.size(); k += 3) {
                const std::uint32_t i[3] = {part.indices[k], part.indices[k + 1], part.indices[k + 2]};
                if (i[0] >= count || i[1] >= count || i[2] >= count)
                    continue;
                v3f p[3];
                for (int c = 0; c < 3; ++c)
                    p[c] = {part.vertices[i[c]].x, part.vertices[i[c]].y, part.vertices[i[c]].z};
                kept.triangles->add(p[0], p[1], p[2]);
            }
        }
        if (kept.triangles->corners.empty())
            kept.triangles.reset();
        else
            kept.triangles->finish();
        found = models.emplace(model.get(), std::move(kept)).first;
    }
    return found->second.triangles.get();
}

} // namespace scene_query
