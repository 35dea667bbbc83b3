// Moving a sphere or an upright capsule through the solid objects: sweep to
// the first touch, stop a hair short of it, and spend what is left of the
// move along the surface touched (along the crease when two surfaces meet),
// a few times over. A capsule is a sphere whose centre runs along a
// vertical segment; sweeping it against a triangle is sweeping a sphere
// against the triangle stretched up and down by that segment (a prism),
// face by face.
#include "messages.h"
#include "scene/geometry_tests.h"
#include "scene/scene_queries.h"

#include <brasslark/scene3d.h>

#include <cmath>
#include <vector>

namespace c3 = Collections3d;
using namespace scene_query;

namespace {

constexpr int kMostSlides = 5;
// Below this normal height a surface is a wall, above it ground.
constexpr float kGroundNormal = 0.7f;

struct Triangle {
    v3f p[3];
    std::uint32_t object;   // its object's place in the scene
};

// Whether the mover stops at the object: a solid one, or one with a body
// that is not a trigger.
bool stops(const c3::Object& object)
{
    return object.solid || (object.body && !object.body->trigger);
}

// The mover, meaning to go by `whole` this step, touched a dynamic body
// whose surface faces along `normal`: the body is set moving away at the
// mover's speed that way, or slower when it is heavier than
// Physics::pushMass. Level pushes only: standing on a body does not press it
// down.
void push(const c3::Scene& scene, const c3::Object& object, v3f normal, v3f whole)
{
    c3::Body* body = object.body.get();
    const double step = scene.physics.lastStep;
    if (!body || body->kind != c3::BodyKind::Dynamic || body->trigger || !(step > 0))
        return;
    v3f away{-normal.x, 0, -normal.z};
    const float level = length(away);
    if (level < 0.3f)
        return;
    away = away / level;
    const float into = dot(whole, away);
    if (!(into > 0))
        return;
    const float mass = body->mass > 0 && std::isfinite(body->mass) ? body->mass : 1.f;
    const float pusher = scene.physics.pushMass;
    const float share = pusher > 0 && std::isfinite(pusher) ? std::fmin(1.f, pusher / mass) : 0.f;
    const float wanted = share * into / static_cast<float>(step);
    const float now = dot(body->velocity, away);
    if (wanted > now && std::isfinite(wanted))
        body->applyImpulse(away * (mass * (wanted - now)));
}

// The earliest touch of the mover with one triangle along `move`.
bool sweepTriangle(const Triangle& tri, v3f start, v3f move, float radius, float half, float& t, v3f& normal)
{
    if (half <= 0)
        return sweepSpherePolygon(start, move, radius, tri.p, 3, t, normal);
    const v3f up{0, half, 0};
    const v3f low[3] = {tri.p[0] - up, tri.p[1] - up, tri.p[2] - up};
    const v3f high[3] = {tri.p[0] + up, tri.p[1] + up, tri.p[2] + up};
    bool hit = false;
    float best = 2;
    auto consider = [&](const v3f* polygon, int count) {
        float tt = 0;
        v3f n;
        if (sweepSpherePolygon(start, move, radius, polygon, count, tt, n) && tt < best) {
            best = tt;
            normal = n;
            hit = true;
        }
    };
    consider(low, 3);
    consider(high, 3);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const v3f side[4] = {low[i], low[j], high[j], high[i]};
        consider(side, 4);
    }
    t = best;
    return hit;
}

c3::MoveResult slide(const c3::Scene& scene, v3f from, v3f to, float radius, float half, const c3::QueryFilter& filter)
{
    c3::MoveResult result;
    result.position = from;
    if (!finite(from) || !finite(to) || !std::isfinite(radius) || radius < 0 || !std::isfinite(half)) {
        messages::sayOnce(messages::moveInvalid);
        return result;
    }
    const float skin = std::fmax(1e-4f, 1e-3f * radius);
    const v3f whole = to - from;
    // However it slides, the mover never travels farther than the whole move.
    const float reach = length(whole) + radius + 8 * skin;
    // The sweeps square distances of this size: past float's range they give
    // infinities, and the mover would land at one.
    const float extent = reach + half;
    if (!finite(whole) || !std::isfinite(extent * extent)) {
        messages::sayOnce(messages::moveTooLong);
        return result;
    }
    const Aabb region = boxAround(from, {reach, reach + half, reach});

    SceneIndex& idx = scene.index.ready(scene);
    std::vector<Triangle> triangles;
    idx.bvh.overlap(region, [&](std::uint32_t i) {
        const c3::Object& object = scene.objects[i];
        if (!stops(object) || !filter.matches(object))
            return;
        worldTriangles(idx.entries[i], region, [&](v3f a, v3f b, v3f c) { triangles.push_back({{a, b, c}, i}); });
    });

    v3f position = from;
    v3f rest = whole;
    v3f lastNormal;
    bool touched = false;
    for (int pass = 0; pass < kMostSlides; ++pass) {
        if (lengthSquared(rest) < 1e-14f)
            break;
        float first = 2;
        v3f normal;
        std::uint32_t hit = 0;
        for (const Triangle& tri : triangles) {
            float t = 0;
            v3f n;
            if (sweepTriangle(tri, position, rest, radius, half, t, n) && t < first) {
                first = t;
                normal = n;
                hit = tri.object;
            }
        }
        if (first > 1) {
            position += rest;
            break;
        }
        result.blocked = true;
        result.normal = normal;
        result.grounded = result.grounded || normal.y >= kGroundNormal;
        // Up to the touch, then a hair off the surface.
        position += rest * first + normal * skin;
        rest = rest * (1 - first);
        push(scene, scene.objects[hit], normal, whole);
        rest -= normal * dot(rest, normal);
        if (touched && dot(rest, lastNormal) < 0) {
            // Into the surface touched before: along the crease of the two.
            const v3f crease = normalize(cross(lastNormal, normal));
            rest = crease * dot(crease, rest);
        }
        lastNormal = normal;
        touched = true;
    }
    result.position = position;
    return result;
}

} // namespace

namespace Collections3d {

MoveResult Scene::moveSphere(v3f from, v3f to, float radius, const QueryFilter& filter) const
{
    return slide(*this, from, to, radius, 0, filter);
}

MoveResult Scene::moveCapsule(v3f from, v3f to, float radius, float height, const QueryFilter& filter) const
{
    if (!(height >= 2 * radius) && std::isfinite(height) && std::isfinite(radius))
        messages::sayOnce(messages::capsuleTooShort);
    const float half = std::isfinite(height) ? std::fmax(0.f, height / 2 - radius) : height;
    return slide(*this, from, to, radius, half, filter);
}

} // namespace Collections3d
