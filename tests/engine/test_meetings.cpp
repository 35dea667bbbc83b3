// Where features meet: every query kind against every mesh kind, placed
// plainly, scaled and turned, riding on a parent, or not drawn (an
// invisible wall), an animated model in the pose of its player's state
// before any frame has drawn that pose; and both renderers in every layout
// of views. The oracle for the queries is the triangles the renderers send,
// placed by Scene::worldMatrix and tested in double precision.
#include "anim/pose.h"
#include "canvas3d/canvas3d_internals.h"
#include "shapes/shapes.h"

#include <brasslark/engine.h>

#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// ---------------------------------------------------------------------------
// The oracle: triangles in the world, in double

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotOf(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec crossOf(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec vec(v3f v) { return {v.x, v.y, v.z}; }
v3f flt(Vec v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

// Closest point of a triangle to p (Ericson's regions).
Vec closest(Vec p, Vec a, Vec b, Vec c)
{
    const Vec ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotOf(ab, ap), d2 = dotOf(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vec bp = p - b;
    const double d3 = dotOf(ab, bp), d4 = dotOf(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const Vec cp = p - c;
    const double d5 = dotOf(ab, cp), d6 = dotOf(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

struct Oracle {
    std::vector<Vec> corners;   // three a triangle, world space

    bool cast(Vec o, Vec d, double& best) const
    {
        bool hit = false;
        for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
            const Vec e1 = corners[k + 1] - corners[k], e2 = corners[k + 2] - corners[k];
            const Vec p = crossOf(d, e2);
            const double det = dotOf(e1, p);
            if (det == 0)
                continue;
            const Vec s = o - corners[k];
            const double u = dotOf(s, p) / det;
            const Vec q = crossOf(s, e1);
            const double v = dotOf(d, q) / det;
            const double t = dotOf(e2, q) / det;
            if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && (!hit || t < best)) {
                best = t;
                hit = true;
            }
        }
        return hit;
    }
    double distance(Vec p) const
    {
        double best = 1e300;
        for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
            const Vec c = closest(p, corners[k], corners[k + 1], corners[k + 2]) - p;
            best = std::min(best, std::sqrt(dotOf(c, c)));
        }
        return best;
    }
    void box(Vec& low, Vec& high) const
    {
        low = {1e300, 1e300, 1e300};
        high = {-1e300, -1e300, -1e300};
        for (const Vec& c : corners) {
            low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
            high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
        }
    }
};

// The object-space triangles the reference stream sends for a shape.
void streamTriangles(const shapes::Shape& shape, std::vector<v3f>& out)
{
    shapes::Scratch scratch;
    for (std::size_t piece = 0; piece < shapes::streamPieces(shape); ++piece) {
        const shapes::Geometry g = shapes::streamPiece(shape, piece, scratch);
        auto corner = [&](std::size_t k) {
            float xyz[3];
            std::memcpy(xyz, static_cast<const unsigned char*>(g.vertices) + (g.indices ? g.indices[k] : k) * g.layout.stride
                    + g.layout.position, sizeof xyz);
            return v3f{xyz[0], xyz[1], xyz[2]};
        };
        const std::size_t count = g.drawCount();
        if (g.primitive == shapes::Primitive::Quads) {
            for (std::size_t k = 0; k + 3 < count; k += 4)
                out.insert(out.end(), {corner(k), corner(k + 1), corner(k + 2), corner(k), corner(k + 2), corner(k + 3)});
        } else {
            for (std::size_t k = 0; k < count; ++k)
                out.push_back(corner(k));
        }
    }
}

void partTriangles(const std::vector<c3::ModelVertex>& vertices, const std::vector<std::uint32_t>& indices,
    std::vector<v3f>& out)
{
    for (std::uint32_t i : indices)
        out.push_back({vertices[i].x, vertices[i].y, vertices[i].z});
}

// ---------------------------------------------------------------------------
// The meshes and placements that meet the queries

enum class MeshKind { Cube, Sphere, BigSphere, Plane, Cylinder, Cone, Model, Arrays, Animated };
enum class Placing { Plain, ScaledAndTurned, Parented, NotDrawn };

const char* nameOf(MeshKind k)
{
    static const char* names[] = {"cube", "sphere", "sphere of 200 bands", "plane", "cylinder", "cone", "model",
        "arrays", "animated model"};
    return names[static_cast<int>(k)];
}
const char* nameOf(Placing p)
{
    static const char* names[] = {"plain", "scaled and turned", "parented", "not drawn"};
    return names[static_cast<int>(p)];
}

std::shared_ptr<c3::Mesh> meshOf(MeshKind kind)
{
    switch (kind) {
    case MeshKind::Cube: return std::make_shared<c3::Cube>();
    case MeshKind::Sphere: return std::make_shared<c3::Sphere>();
    case MeshKind::BigSphere: {
        auto s = std::make_shared<c3::Sphere>();
        s->resolution = 200;
        return s;
    }
    case MeshKind::Plane: {
        auto p = std::make_shared<c3::Plane>();
        p->resolution = 6;
        return p;
    }
    case MeshKind::Cylinder: {
        auto c = std::make_shared<c3::Cylinder>();
        c->resolution = 11;
        return c;
    }
    case MeshKind::Cone: {
        auto c = std::make_shared<c3::Cone>();
        c->resolution = 9;
        return c;
    }
    case MeshKind::Model: {
        auto m = std::make_shared<c3::Model>();
        m->path = "assets/models/table.gltf";
        return m;
    }
    case MeshKind::Arrays: {
        // A lopsided tetrahedron, one face flipped inward so it counts from either side.
        auto a = std::make_shared<c3::ArrayMesh>();
        a->positions = {{-1, -0.5f, -0.7f}, {1.2f, -0.5f, -0.4f}, {0, -0.6f, 1.1f}, {0.1f, 1.3f, 0}};
        a->indices = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
        return a;
    }
    case MeshKind::Animated: {
        auto m = std::make_shared<c3::Model>();
        m->path = "assets/models/walker.gltf";
        return m;
    }
    }
    return nullptr;
}

struct Subject {
    c3::Scene scene;
    std::size_t index = 0;   // of the object queried
};

Subject makeSubject(MeshKind kind, Placing placing)
{
    Subject s;
    c3::Object o;
    o.name = "thing";
    o.mesh = meshOf(kind);
    o.solid = true;
    o.texture = std::make_shared<c3::Texture>();
    o.transform.position = {0.3f, -0.2f, 0.1f};
    if (kind == MeshKind::Animated || kind == MeshKind::Model)
        o.transform.scale = {1.5f, 1.5f, 1.5f};
    if (placing == Placing::ScaledAndTurned) {
        o.transform.scale = {1.7f, 0.6f, 1.2f};
        o.transform.rotation = {25, -40, 70};
    }
    if (placing == Placing::NotDrawn)
        o.drawn = false;
    if (placing == Placing::Parented) {
        c3::Object carrier;
        carrier.name = "carrier";
        carrier.transform.position = {-1, 0.5f, 0.25f};
        carrier.transform.scale = {1.3f, 1.3f, 0.8f};
        carrier.transform.rotation = {0, 35, -15};
        s.scene.add(carrier);
        o.parent = "carrier";
    }
    if (kind == MeshKind::Animated)
        o.animation.play("wave");
    s.index = s.scene.objects.size();
    s.scene.add(o);
    return s;
}

// The triangles the renderers send for the subject, placed in the world:
// built-in shapes from the reference stream of the shape the mesh names;
// models from their parts; an animated model from the vertices the
// renderer posed for the frame just drawn.
Oracle oracleOf(const c3::Scene& scene, std::size_t index, MeshKind kind)
{
    const c3::Object& o = scene.objects[index];
    std::vector<v3f> local;
    switch (kind) {
    case MeshKind::Cube: streamTriangles(shapes::cube(), local); break;
    case MeshKind::Sphere:
    case MeshKind::BigSphere:
        streamTriangles(shapes::sphere(static_cast<c3::Sphere*>(o.mesh.get())->resolution), local);
        break;
    case MeshKind::Plane: streamTriangles(shapes::plane(6, 1, 1), local); break;
    case MeshKind::Cylinder: streamTriangles(shapes::cylinder(11), local); break;
    case MeshKind::Cone: streamTriangles(shapes::cone(9), local); break;
    case MeshKind::Model:
        for (const c3::ModelPart& part : static_cast<c3::Model*>(o.mesh.get())->data()->parts)
            partTriangles(part.vertices, part.indices, local);
        break;
    case MeshKind::Arrays: {
        const auto* a = static_cast<const c3::ArrayMesh*>(o.mesh.get());
        for (std::uint32_t i : a->indices)
            local.push_back(a->positions[i]);
        break;
    }
    case MeshKind::Animated: {
        const auto data = static_cast<c3::Model*>(o.mesh.get())->data();
        for (std::size_t p = 0; p < data->parts.size(); ++p)
            partTriangles(o.animation.pose->parts[p].vertices, data->parts[p].indices, local);
        break;
    }
    }
    Oracle oracle;
    const Mat4 world = scene.worldMatrix(o);
    for (const v3f& p : local)
        oracle.corners.push_back(vec(world.transformPoint(p)));
    return oracle;
}

// What the queries answered, asked before the oracle's frame is drawn.
struct Answers {
    struct Ray {
        Vec origin, direction;
        bool hit = false;
        double distance = 0;
        Vec normal;
    };
    std::vector<Ray> rays;
    std::optional<c3::Bounds> bounds;
    struct Touch {
        Vec center;
        double radius;
        bool sphere, listed, box;
    };
    std::vector<Touch> touches;
    struct Move {
        Vec from, to;
        double radius, height;   // height 0: a sphere
        c3::MoveResult result;
    };
    std::vector<Move> moves;
};

class QueriesMeetMeshes : public testing::TestWithParam<std::tuple<MeshKind, Placing>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "meetings"));
    }
    gl_window::Surface window;
};

TEST_P(QueriesMeetMeshes, EveryQueryAnswersForTheTrianglesDrawn)
{
    const auto [kind, placing] = GetParam();
    Subject s = makeSubject(kind, placing);
    // The canvas that draws the oracle's frame holds the scene the queries ask.
    Canvas3D canvas;
    canvas.world.scene = s.scene;
    c3::Scene& scene = canvas.world.scene;
    // An animation half a second in: the arm is raised, and no frame has posed it.
    scene.advanceAnimations(0.5f);

    // The world centre of the thing, from its bounds.
    const std::optional<c3::Bounds> bounds = scene.worldBounds("thing");
    ASSERT_TRUE(bounds.has_value()) << "every mesh kind has world bounds";
    const Vec center = vec(bounds->center());
    const double size = std::sqrt(dotOf(vec(bounds->max) - vec(bounds->min), vec(bounds->max) - vec(bounds->min)));

    Answers answers;
    answers.bounds = bounds;
    std::mt19937 random(static_cast<unsigned>(static_cast<int>(kind) * 16 + static_cast<int>(placing)));
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int r = 0; r < 40; ++r) {
        Vec d{unit(random), unit(random), unit(random)};
        d = d * (1 / std::sqrt(dotOf(d, d)));
        const Vec aim = center + Vec{unit(random), unit(random), unit(random)} * (size * 0.15);
        Answers::Ray ray;
        ray.origin = aim - d * (size * 3);
        ray.direction = d;
        if (auto hit = scene.raycast(flt(ray.origin), flt(ray.direction))) {
            ray.hit = hit->name == "thing";
            ray.distance = hit->distance;
            ray.normal = vec(hit->normal);
        }
        answers.rays.push_back(ray);
    }
    // Spheres and boxes near the surface, inside and well away.
    for (const Answers::Ray& ray : answers.rays) {
        if (!ray.hit)
            continue;
        const Vec surface = ray.origin + ray.direction * ray.distance;
        for (double out : {-0.5, 0.5, 1.5, 3.0}) {
            Answers::Touch t;
            t.radius = size * 0.05;
            t.center = surface + ray.normal * (t.radius * out);
            t.sphere = scene.sphereOverlaps("thing", flt(t.center), static_cast<float>(t.radius));
            const std::vector<std::size_t> found = scene.overlapSphere(flt(t.center), static_cast<float>(t.radius));
            t.listed = std::find(found.begin(), found.end(), s.index) != found.end();
            const float half = static_cast<float>(t.radius * 0.5);
            t.box = scene.boxOverlaps("thing", {flt(t.center) - v3f{half, half, half}, flt(t.center) + v3f{half, half, half}});
            answers.touches.push_back(t);
        }
        // A sphere and a capsule thrown at the surface along the ray.
        for (double height : {0.0, size * 0.2}) {
            Answers::Move m;
            m.radius = size * 0.04;
            m.height = height;
            m.from = surface - ray.direction * (size * 0.6);
            m.to = surface + ray.direction * (size * 0.05);
            m.result = height > 0 ? scene.moveCapsule(flt(m.from), flt(m.to), static_cast<float>(m.radius),
                                        static_cast<float>(height) + 2 * static_cast<float>(m.radius))
                                  : scene.moveSphere(flt(m.from), flt(m.to), static_cast<float>(m.radius));
            answers.moves.push_back(m);
        }
        if (answers.moves.size() >= 12)
            break;
    }

    // Only now a frame: the renderer poses what it draws.
    canvas.world.camera.position = flt(center + Vec{0, 0, size * 2});
    canvas.world.camera.pitch = 0;
    canvas.world.camera.yaw = 0;
    canvas.apply(kWidth, kHeight);
    const Oracle oracle = oracleOf(scene, s.index, kind);
    ASSERT_FALSE(oracle.corners.empty());

    // World bounds hold every vertex drawn, and no more than rounding beyond.
    Vec low, high;
    oracle.box(low, high);
    const double slack = 1e-4 * (1 + size);
    const Vec bmin = vec(answers.bounds->min), bmax = vec(answers.bounds->max);
    EXPECT_LE(bmin.x, low.x + 1e-9);
    EXPECT_LE(bmin.y, low.y + 1e-9);
    EXPECT_LE(bmin.z, low.z + 1e-9);
    EXPECT_GE(bmax.x, high.x - 1e-9);
    EXPECT_GE(bmax.y, high.y - 1e-9);
    EXPECT_GE(bmax.z, high.z - 1e-9);
    EXPECT_NEAR(bmin.x, low.x, slack);
    EXPECT_NEAR(bmax.y, high.y, slack);
    EXPECT_NEAR(bmax.z, high.z, slack);

    int hits = 0;
    for (const Answers::Ray& ray : answers.rays) {
        double t = 0;
        const bool expected = oracle.cast(ray.origin, ray.direction, t);
        if (expected != ray.hit) {
            // A ray grazing an edge may go either way: only a clear miss or hit counts.
            const double nearEdge = oracle.distance(ray.origin + ray.direction * (ray.hit ? ray.distance : t));
            EXPECT_LT(nearEdge, 1e-4 * (1 + size)) << "ray from (" << ray.origin.x << ", " << ray.origin.y << ", "
                                                   << ray.origin.z << ") " << (ray.hit ? "hit" : "missed");
            continue;
        }
        if (expected) {
            ++hits;
            EXPECT_NEAR(ray.distance, t, 1e-4 * (1 + size));
        }
    }
    EXPECT_GT(hits, 5) << "rays aimed at its middle hit";

    for (const Answers::Touch& t : answers.touches) {
        const double gap = oracle.distance(t.center);
        if (std::fabs(gap - t.radius) < 0.02 * t.radius)
            continue;   // too close to call
        // Inside a closed surface counts as touching; the surface's own side is decided by the gap then.
        const bool outside = gap > t.radius;
        if (outside) {
            EXPECT_FALSE(t.sphere) << "a sphere " << gap - t.radius << " clear of the surface";
            EXPECT_FALSE(t.listed);
        } else {
            EXPECT_TRUE(t.sphere) << "a sphere reaching " << t.radius - gap << " into the surface";
            EXPECT_TRUE(t.listed);
        }
        if (gap < 0.4 * t.radius) {
            EXPECT_TRUE(t.box) << "a box around a point of the surface";
        }
        if (gap > 0.9 * t.radius) {
            EXPECT_FALSE(t.box) << "a box well clear of the surface";
        }
    }

    // How far the mover at `at` keeps from every triangle (a capsule by
    // points along its segment).
    auto clearanceAt = [&](Vec at, double height) {
        double clearance = 1e300;
        const int samples = height > 0 ? 9 : 1;
        for (int k = 0; k < samples; ++k) {
            const double along = samples > 1 ? (k / double(samples - 1) - 0.5) * height : 0;
            clearance = std::min(clearance, oracle.distance(at + Vec{0, along, 0}));
        }
        return clearance;
    };
    int moves = 0;
    for (const Answers::Move& m : answers.moves) {
        // A mover that starts touching may leave but is not held to more.
        if (clearanceAt(m.from, m.height) < m.radius * 1.01)
            continue;
        ++moves;
        EXPECT_TRUE(m.result.blocked) << "thrown at the surface";
        // Where it stopped, the mover keeps its radius from every triangle.
        EXPECT_GE(clearanceAt(vec(m.result.position), m.height), m.radius * 0.97) << (m.height > 0 ? "capsule" : "sphere");
    }
    EXPECT_GT(moves, 2);
}

void PrintTo(MeshKind kind, std::ostream* out) { *out << nameOf(kind); }
void PrintTo(Placing placing, std::ostream* out) { *out << nameOf(placing); }

std::string caseName(const testing::TestParamInfo<std::tuple<MeshKind, Placing>>& info)
{
    std::string name = std::string(nameOf(std::get<0>(info.param))) + " " + nameOf(std::get<1>(info.param));
    std::string out;
    bool upper = true;
    for (char c : name) {
        if (c == ' ') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMeshEveryPlacing, QueriesMeetMeshes,
    testing::Combine(testing::Values(MeshKind::Cube, MeshKind::Sphere, MeshKind::BigSphere, MeshKind::Plane,
                         MeshKind::Cylinder, MeshKind::Cone, MeshKind::Model, MeshKind::Arrays, MeshKind::Animated),
        testing::Values(Placing::Plain, Placing::ScaledAndTurned, Placing::Parented, Placing::NotDrawn)),
    caseName);

// Hidden objects, and objects riding on hidden ones, take no part at all,
// whatever their mesh.
TEST(QueriesMeetHiddenObjects, NoQuerySeesThem)
{
    for (MeshKind kind : {MeshKind::Cube, MeshKind::Plane, MeshKind::Cylinder, MeshKind::Arrays, MeshKind::Animated}) {
        for (bool byParent : {false, true}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + (byParent ? " on a hidden parent" : " hidden"));
            Subject s = makeSubject(kind, byParent ? Placing::Parented : Placing::Plain);
            s.scene.objects[byParent ? 0 : s.index].visible = false;
            const c3::Scene& scene = s.scene;
            const v3f at = s.scene.objects[s.index].transform.position;
            EXPECT_FALSE(scene.raycast(at + v3f{0, 0, 20}, {0, 0, -1}).has_value());
            EXPECT_FALSE(scene.worldBounds("thing").has_value());
            EXPECT_FALSE(scene.sphereOverlaps("thing", at, 3));
            EXPECT_TRUE(scene.overlapSphere(at, 3).empty());
            EXPECT_FALSE(scene.moveSphere(at + v3f{0, 0, 10}, at, 0.5f).blocked);
        }
    }
}

// A posed model's queries follow its player step by step, frames or not.
TEST(QueriesMeetAnimation, RaysFollowThePoseOfEachStep)
{
    Subject s = makeSubject(MeshKind::Animated, Placing::Plain);
    c3::Scene& scene = s.scene;
    std::vector<float> tops;
    for (int step = 0; step < 6; ++step) {
        scene.advanceAnimations(0.15f);
        tops.push_back(scene.worldBounds("thing")->max.y);
    }
    // The wave lifts the arm: the top of the pose moves from step to step.
    EXPECT_NE(*std::min_element(tops.begin(), tops.end()), *std::max_element(tops.begin(), tops.end()));
    // And at rest again, the bounds are the rest pose's.
    scene.objects[s.index].animation.stop();
    const float rest = scene.worldBounds("thing")->max.y;
    c3::Scene still;
    c3::Object plain = scene.objects[s.index];
    plain.animation = c3::AnimationPlayer();
    still.add(plain);
    EXPECT_FLOAT_EQ(rest, still.worldBounds("thing")->max.y);
}

// ---------------------------------------------------------------------------
// Renderers and views

struct Layout {
    const char* name;
    std::vector<std::array<float, 4>> rects;   // x, y, width, height; empty: the world's camera
};

// Named in test listings by its name, not by its bytes (which hold addresses).
void PrintTo(const Layout& c, std::ostream* out) { *out << c.name; }

class RenderersMeetViews : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "views"));
    }

    // A scene of every kind of thing a view meets: parented, hidden, not
    // drawn, animated, textured, a billboard, particles, fog and a sky.
    static void build(Canvas3D& canvas, const Layout& layout)
    {
        c3::World& world = canvas.world;
        world.clearColor = {0.1f, 0.1f, 0.15f};
        auto surface = [](float r, float g, float b) {
            auto t = std::make_shared<c3::Texture>();
            t->color = {r, g, b, 1};
            return t;
        };
        auto add = [&](const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f at, std::shared_ptr<c3::Texture> t,
                       const std::string& parent = "") {
            c3::Object o;
            o.name = name;
            o.mesh = std::move(mesh);
            o.transform.position = at;
            o.texture = std::move(t);
            o.parent = parent;
            world.scene.add(o);
            return world.scene.objects.size() - 1;
        };
        add("red", std::make_shared<c3::Cube>(), {-4, 0, 0}, surface(1, 0, 0));
        add("blue", std::make_shared<c3::Sphere>(), {4, 0, 0}, surface(0, 0, 1));
        add("pivot", nullptr, {0, 0, -4}, nullptr);
        add("green", std::make_shared<c3::Cylinder>(), {0, 0, 1}, surface(0, 1, 0), "pivot");
        world.scene.objects[add("hidden", std::make_shared<c3::Cube>(), {0, 2, 0}, surface(1, 1, 0))].visible = false;
        world.scene.objects[add("wall", std::make_shared<c3::Cube>(), {0, -2, 0}, surface(1, 0, 1))].drawn = false;
        auto walker = std::make_shared<c3::Model>();
        walker->path = "assets/models/walker.gltf";
        const std::size_t figure = add("walker", walker, {0, -1, 3}, nullptr);
        world.scene.objects[figure].animation.play("walk");
        auto checker = std::make_shared<c3::Texture>();
        checker->setTexture("assets/images/check_uv_map.png", 0);
        add("checker", std::make_shared<c3::Plane>(), {0, -3, 0}, checker);
        c3::Billboard board;
        board.position = {2, 2, 0};
        world.scene.billboards.push_back(board);
        c3::Emitter sparks;
        sparks.position = {-2, 2, 0};
        sparks.rate = 200;
        world.scene.emitters.push_back(sparks);
        world.fog.mode = c3::FogMode::Linear;
        world.fog.start = 5;
        world.fog.end = 40;
        world.sky.cross = "examples/media/outdoor/sky.png";
        world.sky.fogged = true;
        world.scene.advanceAnimations(0.4f);
        world.scene.stepEmitters(0.5f);

        world.camera.position = {0, 2, 12};
        world.camera.pitch = 10;
        world.camera.yaw = 0;
        for (std::size_t v = 0; v < layout.rects.size(); ++v) {
            c3::View view;
            view.x = layout.rects[v][0];
            view.y = layout.rects[v][1];
            view.width = layout.rects[v][2];
            view.height = layout.rects[v][3];
            // Each view looks at its own colour: red, blue, then green from above.
            view.camera.pitch = v == 2 ? 60 : 0;
            view.camera.yaw = v == 0 ? -90 : v == 1 ? 90 : 0;
            view.camera.position = v == 2 ? v3f{0, 8, 1} : v3f{0, 0, 0};
            world.views.push_back(view);
        }
    }

    std::vector<std::uint8_t> draw(bool immediate, std::string& console)
    {
        Canvas3D canvas;
        canvas.immediateMode = immediate;
        build(canvas, GetParam());
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        console.clear();
        for (int frame = 0; frame < 2; ++frame)
            console += stdoutOf([&] { canvas.apply(kWidth, kHeight); });
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Picking goes through the view under the pixel.
        for (std::size_t v = 0; v < canvas.world.views.size() && v < 2; ++v) {
            const c3::View& view = canvas.world.views[v];
            const float x = (view.x + view.width / 2) * kWidth, y = (view.y + view.height / 2) * kHeight;
            const auto hit = canvas.world.scene.raycast(canvas.screenRay(x, y));
            picked.push_back(hit ? hit->name : "");
        }
        return pixels;
    }

    gl_window::Surface window;
    std::vector<std::string> picked;
};

TEST_P(RenderersMeetViews, BothRenderersDrawEveryViewAlike)
{
    std::string consoleA, consoleB;
    const std::vector<std::uint8_t> reference = draw(true, consoleA);
    const std::vector<std::uint8_t> retained = draw(false, consoleB);
    EXPECT_EQ(consoleA, consoleB);
    int differing = 0;
    for (std::size_t i = 0; i < reference.size(); i += 4)
        differing += std::memcmp(&reference[i], &retained[i], 4) != 0;
    EXPECT_EQ(differing, 0);

    // Each view shows what its own camera looks at, in its own rectangle.
    const Layout& layout = GetParam();
    auto colourIn = [&](const std::array<float, 4>& r, int channel) {
        int count = 0;
        for (int y = static_cast<int>((1 - r[1] - r[3]) * kHeight); y < static_cast<int>((1 - r[1]) * kHeight); ++y)
            for (int x = static_cast<int>(r[0] * kWidth); x < static_cast<int>((r[0] + r[2]) * kWidth); ++x) {
                const std::uint8_t* p = &retained[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                const int others = p[0] + p[1] + p[2] - p[channel];
                count += p[channel] > 100 && others < p[channel] / 2;
            }
        return count;
    };
    for (std::size_t v = 0; v < layout.rects.size() && v < 2; ++v) {
        SCOPED_TRACE("view " + std::to_string(v));
        const int own = v == 0 ? 0 : 2, other = v == 0 ? 2 : 0;
        EXPECT_GT(colourIn(layout.rects[v], own), 20) << "its own object shows";
        // Where a later view covers part of this one, the other colour may show there.
        if (std::string(layout.name) == "SplitScreen") {
            EXPECT_EQ(colourIn(layout.rects[v], other), 0) << "the other camera's object does not";
        }
        EXPECT_EQ(picked[v], v == 0 ? "red" : "blue") << "the ray through its middle";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, RenderersMeetViews,
    testing::Values(Layout{"Single", {}}, Layout{"SplitScreen", {{0, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}}},
        Layout{"MirrorOverTheView", {{0, 0, 1, 1}, {0.6f, 0.05f, 0.35f, 0.3f}}},
        Layout{"ThreeViews", {{0, 0, 0.5f, 0.6f}, {0.5f, 0, 0.5f, 0.6f}, {0.25f, 0.6f, 0.5f, 0.4f}}}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---------------------------------------------------------------------------
// The programmable look meets every kind of object: a shader on its
// surface, and the shadow it casts on a floor, in both renderers.

enum class Shown { Plain, Parented, NotDrawn, Hidden };

struct LookMeeting {
    MeshKind kind;
    Shown shown;
    bool immediate;
};

void PrintTo(const LookMeeting& c, std::ostream* out)
{
    static const char* shownNames[] = {"plain", "parented", "not drawn", "hidden"};
    *out << nameOf(c.kind) << ", " << shownNames[static_cast<int>(c.shown)] << (c.immediate ? ", immediate" : ", retained");
}

class LookMeetsObjects : public testing::TestWithParam<LookMeeting> {
protected:
    void SetUp() override { ASSERT_TRUE(window.open(kWidth, kHeight, "look meets objects")); }

    struct Counts {
        int magenta = 0;   // pixels of the subject's shader
        int shadowed = 0;  // floor pixels in shadow
        std::vector<std::uint8_t> pixels;
    };

    Counts draw(bool casts, float animationSeconds = 0)
    {
        const LookMeeting& c = GetParam();
        Subject s = makeSubject(c.kind, c.shown == Shown::Parented ? Placing::Parented : Placing::Plain);
        Canvas3D canvas;
        canvas.immediateMode = c.immediate;
        c3::World& world = canvas.world;
        world.scene = s.scene;
        c3::Object& subject = world.scene.objects[s.index];
        subject.texture->shader = c3::Shader::fromSource("", "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
        subject.castsShadow = casts;
        subject.drawn = c.shown != Shown::NotDrawn;
        subject.visible = c.shown != Shown::Hidden;
        c3::Object floor;
        floor.name = "floor";
        floor.mesh = std::make_shared<c3::Plane>();
        floor.transform.position = {0, -2.5f, 0};
        floor.transform.scale = {8, 1, 8};
        floor.texture = std::make_shared<c3::Texture>();
        floor.texture->color = {0.2f, 0.8f, 0.2f, 1};
        floor.texture->specular = {0, 0, 0, 1};
        world.scene.add(floor);
        c3::Light sun;
        sun.setType(c3::LightType::Directional);
        sun.direction = {0.5f, 1, 0.3f};
        sun.ambient = {0.2f, 0.2f, 0.2f, 1};
        sun.castsShadows = true;
        world.scene.lights = {sun};
        world.camera.position = {0, 7, 9};
        world.camera.pitch = 40;
        world.camera.yaw = 0;
        world.clearColor = {0, 0, 0};
        // A model's animation starts once the model is loaded, in the first frame.
        canvas.apply(kWidth, kHeight);
        world.scene.advanceAnimations(animationSeconds);
        canvas.apply(kWidth, kHeight);
        Counts counts;
        counts.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, counts.pixels.data());
        for (std::size_t i = 0; i < counts.pixels.size(); i += 4) {
            const std::uint8_t* p = &counts.pixels[i];
            counts.magenta += p[0] > 200 && p[2] > 200 && p[1] < 50;
            // The floor is green: lit about 160, in shadow about 65.
            counts.shadowed += p[1] > 30 && p[1] < 110 && p[0] < 60 && p[2] < 60;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return counts;
    }

    gl_window::Surface window;
};

TEST_P(LookMeetsObjects, TheShaderAndTheShadowAreTheObjectsAsDrawn)
{
    const LookMeeting& c = GetParam();
    const bool inPicture = c.shown == Shown::Plain || c.shown == Shown::Parented;
    const Counts casting = draw(true);
    const Counts notCasting = draw(false);
    if (inPicture) {
        EXPECT_GT(casting.magenta, 40) << "the shader draws the object";
        EXPECT_GT(casting.shadowed, notCasting.shadowed + 40) << "its shadow falls on the floor";
    } else {
        EXPECT_EQ(casting.magenta, 0) << "not in the picture";
        EXPECT_EQ(casting.shadowed, notCasting.shadowed) << "and no shadow";
    }
    if (c.kind == MeshKind::Animated && inPicture) {
        // The shadow is the pose drawn, not the model at rest.
        const Counts later = draw(true, 0.3f);
        EXPECT_NE(later.pixels, casting.pixels);
        int floorChanged = 0;
        for (std::size_t i = 0; i < later.pixels.size(); i += 4) {
            const std::uint8_t* a = &casting.pixels[i];
            const std::uint8_t* b = &later.pixels[i];
            const bool magenta = (a[0] > 200 && a[2] > 200) || (b[0] > 200 && b[2] > 200);
            floorChanged += !magenta && a[1] != b[1];
        }
        EXPECT_GT(floorChanged, 10) << "the shadow on the floor moved with the pose";
    }
}

std::vector<LookMeeting> lookMeetings()
{
    std::vector<LookMeeting> all;
    for (MeshKind kind : {MeshKind::Cube, MeshKind::Sphere, MeshKind::Plane, MeshKind::Cylinder, MeshKind::Cone,
             MeshKind::Model, MeshKind::Arrays, MeshKind::Animated})
        for (Shown shown : {Shown::Plain, Shown::Parented, Shown::NotDrawn, Shown::Hidden})
            for (bool immediate : {false, true})
                if (shown == Shown::Plain || shown == Shown::Parented || kind == MeshKind::Cube)
                    all.push_back({kind, shown, immediate});
    return all;
}

// A case's name as PrintTo writes it, letters and digits kept.
std::string meetingName(const testing::TestParamInfo<LookMeeting>& info)
{
    std::ostringstream name;
    PrintTo(info.param, &name);
    std::string out;
    for (char ch : name.str())
        out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LookMeetsObjects, testing::ValuesIn(lookMeetings()), meetingName);

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Physics meets every kind of object: a dynamic body fitted to the mesh as
// drawn falls onto a floor and rests on its lowest drawn point, in the
// picture of both renderers and for the rays, whether the object rides on a
// parent (which it leaves), is not drawn, is hidden, or plays an animation.

// The same cases as the look's: a mesh kind, how it is shown, a renderer.
using BodyMeeting = LookMeeting;

class PhysicsMeetsObjects : public testing::TestWithParam<BodyMeeting> {
protected:
    void SetUp() override { ASSERT_TRUE(window.open(kWidth, kHeight, "physics meets objects")); }
    gl_window::Surface window;
};

TEST_P(PhysicsMeetsObjects, ABodyFallsAndRestsWhereItIsDrawnAndQueried)
{
    const BodyMeeting& c = GetParam();
    Subject s = makeSubject(c.kind, c.shown == Shown::Parented ? Placing::Parented : Placing::Plain);
    Canvas3D canvas;
    canvas.immediateMode = c.immediate;
    c3::Scene& scene = canvas.world.scene;
    scene = s.scene;
    // Up above the floor, carrier and all.
    scene.objects[c.shown == Shown::Parented ? 0 : s.index].transform.position.y += 3;
    c3::Object& subject = scene.objects[s.index];
    subject.body = std::make_shared<c3::Body>();
    subject.drawn = c.shown != Shown::NotDrawn;
    subject.visible = c.shown != Shown::Hidden;
    subject.texture->shader = c3::Shader::fromSource("", "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
    // The floor's top is y = 0, seen edge-on by a level camera at that
    // height: every point resting on it shows on the middle row.
    c3::Object floor;
    floor.name = "floor";
    floor.mesh = std::make_shared<c3::Cube>();
    floor.transform.position = {0, -1, 0};
    floor.transform.scale = {20, 1, 20};
    floor.drawn = false;
    floor.body = std::make_shared<c3::Body>();
    floor.body->kind = c3::BodyKind::Static;
    scene.add(floor);
    // A plane lying on the floor is seen from above instead.
    const bool flat = c.kind == MeshKind::Plane;
    canvas.world.camera.position = {0, flat ? 4.f : 0.f, 12};
    canvas.world.camera.pitch = flat ? 15.f : 0.f;
    canvas.world.camera.yaw = 0;
    canvas.world.clearColor = {0, 0, 0};
    const float startY = scene.worldPosition("thing").y;

    canvas.apply(kWidth, kHeight);   // a model loads in its first frame
    for (int i = 0; i < 150; ++i)
        canvas.update();
    canvas.apply(kWidth, kHeight);
    const c3::Object& fallen = scene.objects[s.index];
    EXPECT_TRUE(fallen.parent.empty()) << "a dynamic body leaves its parent";
    EXPECT_LT(fallen.transform.position.y, startY - 1) << "it fell, drawn or hidden";

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int lowestRow = kHeight, magenta = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * kWidth + x) * 4];
            if (p[0] > 200 && p[2] > 200 && p[1] < 50) {
                ++magenta;
                lowestRow = std::min(lowestRow, row);
            }
        }
    const auto below = scene.raycast({fallen.transform.position.x, 10, fallen.transform.position.z}, {0, -1, 0});
    ASSERT_TRUE(below.has_value());
    if (c.shown == Shown::Hidden) {
        EXPECT_EQ(magenta, 0);
        EXPECT_EQ(below->name, "floor") << "rays do not see a hidden object";
        return;
    }
    EXPECT_EQ(below->name, "thing") << "rays see the body's object where it fell";
    const auto bounds = scene.worldBounds("thing");
    ASSERT_TRUE(bounds.has_value());
    EXPECT_NEAR(bounds->min.y, 0.f, 0.07f) << "its lowest drawn point rests on the floor";
    if (c.shown == Shown::NotDrawn) {
        EXPECT_EQ(magenta, 0);
        return;
    }
    EXPECT_GT(magenta, 30);
    // Rows from the bottom: the floor's top is between rows 119 and 120.
    if (!flat) {
        EXPECT_NEAR(lowestRow, kHeight / 2, 2) << "drawn resting on the floor";
    }
}

std::vector<BodyMeeting> bodyMeetings()
{
    std::vector<BodyMeeting> all;
    for (MeshKind kind : {MeshKind::Cube, MeshKind::Sphere, MeshKind::Plane, MeshKind::Cylinder, MeshKind::Cone,
             MeshKind::Model, MeshKind::Arrays, MeshKind::Animated})
        for (Shown shown : {Shown::Plain, Shown::Parented, Shown::NotDrawn, Shown::Hidden})
            for (bool immediate : {false, true})
                if (shown == Shown::Plain || kind == MeshKind::Cube || (shown == Shown::Parented && !immediate))
                    all.push_back({kind, shown, immediate});
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PhysicsMeetsObjects, testing::ValuesIn(bodyMeetings()), meetingName);

} // namespace
