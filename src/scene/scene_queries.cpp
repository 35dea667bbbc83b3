// The scene's questions about rays, spheres and boxes, answered through its
// spatial index: the object hierarchy narrows the candidates by world
// bounds, each candidate's own triangle hierarchy narrows its triangles,
// and the exact tests decide.
#include "scene/scene_queries.h"

#include "messages.h"
#include "scene/geometry_tests.h"

#include <algorithm>
#include <cmath>

namespace c3 = Collections3d;
using scene_query::Aabb;

namespace scene_query {

bool finite(v3f v)
{
    return isFinite(v);
}

Aabb boxAround(v3f center, v3f half)
{
    Aabb box;
    const float low[3] = {center.x - half.x, center.y - half.y, center.z - half.z};
    const float high[3] = {center.x + half.x, center.y + half.y, center.z + half.z};
    box.grow(low);
    box.grow(high);
    return box;
}

// Takes the region into the object's space, boxes it again there, and places each triangle found
// back in the world. A turned region gets a larger local box (half sizes of 1 turned by 45 degrees
// about one axis reach about 1.41 on the other two), so callers must still test each triangle. The
// entry must be active, as its triangles are used unchecked.
void worldTriangles(const SceneIndex::Entry& e, const Aabb& region, const std::function<void(v3f, v3f, v3f)>& visit)
{
    const Aabb local = transformBox(e.inverse, region);
    e.triangles->triangles(local, [&](v3f a, v3f b, v3f c) {
        visit(e.world.transformPoint(a), e.world.transformPoint(b), e.world.transformPoint(c));
    });
}

bool inside(const SceneIndex::Entry& e, v3f point)
{
    const float xyz[3] = {point.x, point.y, point.z};
    Aabb dot;
    dot.grow(xyz);
    if (!dot.overlaps(e.bounds))
        return false;
    // Three directions, the majority deciding: a ray through an edge shared
    // by two triangles counts it twice.
    const v3f local = e.inverse.transformPoint(point);
    const v3f directions[3] = {{0.5773f, 0.5774f, 0.5775f}, {-0.7071f, 0.1234f, 0.6963f}, {0.2345f, -0.8765f, -0.4203f}};
    // One wrong count is outvoted: crossings of 1, 2 and 1 give odd = 2, so the point is inside.
    // The directions can be local ones, as an affine placement keeps a ray's crossings.
    int odd = 0;
    for (const v3f& d : directions)
        odd += e.triangles->crossings(local, d) % 2;
    return odd >= 2;
}

// The triangles are tested after their placement in the world, because an uneven scale would turn
// the sphere into an ellipsoid in the object's space.
bool touchesSphere(const SceneIndex::Entry& e, v3f center, float radius)
{
    const Aabb region = boxAround(center, {radius, radius, radius});
    if (!region.overlaps(e.bounds))
        return false;
    bool touched = false;
    const float reach2 = radius * radius;
    worldTriangles(e, region, [&](v3f a, v3f b, v3f c) {
        if (!touched)
            touched = lengthSquared(scene_query::closestOnTriangle(center, a, b, c) - center) <= reach2;
    });
    // A sphere wholly within the object reaches no triangle, so its centre decides; the ray counts
    // run only when no triangle was touched.
    return touched || inside(e, center);
}

bool touchesBox(const SceneIndex::Entry& e, const c3::Bounds& box)
{
    const v3f center = box.center(), half = (box.max - box.min) * 0.5f;
    const Aabb region = boxAround(center, half);
    if (!region.overlaps(e.bounds))
        return false;
    bool touched = false;
    worldTriangles(e, region, [&](v3f a, v3f b, v3f c) {
        if (!touched)
            touched = scene_query::triangleTouchesBox(a, b, c, center, half);
    });
    return touched || inside(e, center);
}

} // namespace scene_query

using namespace scene_query;

namespace Collections3d {

QueryIndex::QueryIndex() = default;
QueryIndex::~QueryIndex() = default;
// The copy starts without an index, since the held one describes another scene's objects; get()
// makes a new one when it is first needed.
QueryIndex::QueryIndex(const QueryIndex& other) : autoUpdate(other.autoUpdate) {}

QueryIndex& QueryIndex::operator=(const QueryIndex& other)
{
    autoUpdate = other.autoUpdate;
    index_.reset();
    return *this;
}

// With autoUpdate off, an object that merely moved keeps answering from its old placement until
// Scene::updateIndex(). Pending removals are asked for separately, because one removal and one
// addition leave the counts equal while the positions may no longer match.
SceneIndex& QueryIndex::ready(const Scene& scene) const
{
    SceneIndex& idx = get();
    // Objects added or removed would leave entries without their objects.
    if (autoUpdate || idx.entries.size() != scene.objects.size() || idx.removalsPending())
        idx.refresh(scene);
    return idx;
}

void Scene::updateIndex() const
{
    index.get().refresh(*this);
}

SceneIndex& QueryIndex::get() const
{
    if (!index_)
        index_ = std::make_unique<SceneIndex>();
    return *index_;
}

// An empty prefix lets every name through, and a name shorter than the prefix fails the
// comparison. The accept callback runs last, so it sees only objects whose name passed.
bool QueryFilter::matches(const Object& object) const
{
    if (!prefix.empty() && object.name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return !accept || accept(object);
}

std::optional<RayHit> Scene::raycast(v3f origin, v3f direction, float maxDistance, const QueryFilter& filter) const
{
    const float length = ::length(direction);
    if (!finite(origin) || !finite(direction)) {
        messages::sayOnce(messages::rayNotFinite);
        return std::nullopt;
    }
    if (!(length > 0)) {
        messages::sayOnce(messages::rayNoDirection);
        return std::nullopt;
    }
    // The negated comparison also turns away NaN, while an infinite distance passes and leaves the
    // ray unbounded.
    if (!(maxDistance >= 0)) {
        messages::sayOnce(messages::rayBadDistance);
        return std::nullopt;
    }
    // With a unit direction, t counts world units: (0, 0, 5) becomes (0, 0, 1), and a maxDistance
    // of 10 means 10 units whatever length the caller gave.
    const v3f d = direction / length;
    SceneIndex& idx = index.ready(*this);

    const float o[3] = {origin.x, origin.y, origin.z};
    float inverse[3];
    const float dd[3] = {d.x, d.y, d.z};
    // A zero component gets a huge finite reciprocal with its sign, since an infinite one times a
    // zero distance to a box side would give NaN.
    for (int i = 0; i < 3; ++i)
        inverse[i] = dd[i] != 0 ? 1.f / dd[i] : (std::signbit(dd[i]) ? -1e30f : 1e30f);
    float limit = maxDistance;
    std::uint32_t best = 0xffffffffu;
    v3f bestNormal;
    idx.bvh.ray(o, inverse, limit, [&](std::uint32_t i, float& nearest) {
        if (!filter.matches(objects[i]))
            return;
        const SceneIndex::Entry& e = idx.entries[i];
        // The ray in the object's own space: the same t reaches the same point.
        float t = nearest;
        v3f normal;
        // The local direction must not be normalised: under a scale of 2 it has length 0.5, so t =
        // 4 covers 2 local units, which are 4 in the world, and t stays comparable between
        // objects.
        if (e.triangles->raycast(e.inverse.transformPoint(origin), e.inverse.transformDirection(d), t, normal)
            && t <= nearest) {
            nearest = t;
            best = i;
            bestNormal = normal;
        }
    });
    if (best == 0xffffffffu)
        return std::nullopt;

    const SceneIndex::Entry& e = idx.entries[best];
    // Normals go to the world through the inverse transpose.
    v3f n{e.inverse.at(0, 0) * bestNormal.x + e.inverse.at(1, 0) * bestNormal.y + e.inverse.at(2, 0) * bestNormal.z,
        e.inverse.at(0, 1) * bestNormal.x + e.inverse.at(1, 1) * bestNormal.y + e.inverse.at(2, 1) * bestNormal.z,
        e.inverse.at(0, 2) * bestNormal.x + e.inverse.at(1, 2) * bestNormal.y + e.inverse.at(2, 2) * bestNormal.z};
    n = normalize(n);
    // A surface hit from behind has its normal turned against the ray: for d = (0, 0, 1) a normal
    // of (0, 0, 1) comes back as (0, 0, -1).
    if (dot(n, d) > 0)
        n = -n;
    RayHit hit;
    hit.name = objects[best].name;
    hit.index = best;
    hit.distance = limit;
    hit.point = origin + d * limit;
    hit.normal = n;
    return hit;
}

std::optional<RayHit> Scene::raycast(const Ray& ray, float maxDistance, const QueryFilter& filter) const
{
    return raycast(ray.origin, ray.direction, maxDistance, filter);
}

} // namespace Collections3d

namespace {

// The index entry of the first object of the name, brought up to date;
// null (with getObject()'s message on a miss) when it takes no part.
const SceneIndex::Entry* entryNamed(const c3::Scene& scene, const std::string& name, bool reportMiss = true)
{
    const c3::Object* object = scene.find(name);
    if (!object) {
        if (reportMiss)
            messages::say(messages::objectNotFound, name);
        return nullptr;
    }
    SceneIndex& idx = scene.index.ready(scene);
    // refresh() keeps the entries in the order of scene.objects, so the object's offset in that
    // vector is its entry's position. A hidden object or one without triangles gives null here
    // without a message.
    const SceneIndex::Entry& e = idx.entries[static_cast<std::size_t>(object - scene.objects.data())];
    return e.active() ? &e : nullptr;
}

bool validSphere(v3f center, float radius)
{
    if (finite(center) && std::isfinite(radius) && radius >= 0)
        return true;
    messages::sayOnce(messages::sphereInvalid);
    return false;
}

} // namespace

namespace Collections3d {

bool Scene::sphereOverlaps(const std::string& name, v3f center, float radius) const
{
    if (!validSphere(center, radius))
        return false;
    const SceneIndex::Entry* e = entryNamed(*this, name);
    return e && touchesSphere(*e, center, radius);
}

bool Scene::boxOverlaps(const std::string& name, const Bounds& box) const
{
    if (!finite(box.min) || !finite(box.max) || !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) {
        messages::sayOnce(messages::boxInvalid);
        return false;
    }
    const SceneIndex::Entry* e = entryNamed(*this, name);
    return e && touchesBox(*e, box);
}

bool Scene::objectsOverlap(const std::string& first, const std::string& second) const
{
    const SceneIndex::Entry* a = entryNamed(*this, first);
    // The first pointer outlives this second lookup: nothing alters the scene in between, so the
    // object count stays and the entries are not resized.
    const SceneIndex::Entry* b = entryNamed(*this, second);
    // Only world boxes are compared, so two objects can overlap here while their triangles stay
    // apart.
    return a && b && a->bounds.overlaps(b->bounds);
}

std::optional<Bounds> Scene::worldBounds(const std::string& name) const
{
    const SceneIndex::Entry* e = entryNamed(*this, name);
    if (!e)
        return std::nullopt;
    // The index keeps a box that is quick to refit; the answer is the box of
    // the triangles themselves, placed.
    Aabb tight;
    // Passing the set's own bounds asks for all its triangles. The gain shows on turned shapes: a
    // sphere of radius 1 turned by 45 degrees has an index box reaching about 1.41 on two axes,
    // while its placed vertices stay within 1.
    e->triangles->triangles(e->triangles->bounds, [&](v3f a, v3f b, v3f c) {
        for (const v3f& corner : {a, b, c}) {
            const v3f p = e->world.transformPoint(corner);
            const float xyz[3] = {p.x, p.y, p.z};
            tight.grow(xyz);
        }
    });
    if (!tight.valid())
        tight = e->bounds;
    Bounds box;
    box.min = {tight.min[0], tight.min[1], tight.min[2]};
    box.max = {tight.max[0], tight.max[1], tight.max[2]};
    return box;
}

std::vector<std::size_t> Scene::overlapSphere(v3f center, float radius, const QueryFilter& filter) const
{
    std::vector<std::size_t> found;
    if (!validSphere(center, radius))
        return found;
    SceneIndex& idx = index.ready(*this);
    idx.bvh.overlap(boxAround(center, {radius, radius, radius}), [&](std::uint32_t i) {
        if (filter.matches(objects[i]) && touchesSphere(idx.entries[i], center, radius))
            found.push_back(i);
    });
    // The hierarchy reports in its own order; sorting gives ascending scene positions.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace Collections3d
