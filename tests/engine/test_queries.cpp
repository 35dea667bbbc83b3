// Scene queries: ray casts, overlap tests and the index that keeps them up
// to date, against a brute-force oracle over the very vertices the
// renderer sends.
#include "scene/scene_index.h"
#include "shapes/shapes.h"

#include <brasslark/engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace c3 = Collections3d;

namespace {

// The mesh spans -1 to 1, so at scale 1 the faces are 1 away from the position; the distances
// expected below count on that.
c3::Object cube(const std::string& name, v3f position, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Object o;
    o.name = name;
    o.mesh = std::make_shared<c3::Cube>();
    o.transform.position = position;
    o.transform.scale = scale;
    o.transform.rotation = rotation;
    return o;
}

// Starts from cube() for the name and placement, then puts its own mesh in; model() does the same.
c3::Object sphere(const std::string& name, int resolution, v3f position, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Object o = cube(name, position, scale, rotation);
    auto mesh = std::make_shared<c3::Sphere>();
    mesh->setResolution(resolution);
    o.mesh = mesh;
    return o;
}

c3::Object model(const std::string& name, const std::string& path, v3f position, v3f scale = {1, 1, 1},
    v3f rotation = {})
{
    c3::Object o = cube(name, position, scale, rotation);
    auto mesh = std::make_shared<c3::Model>();
    mesh->path = path;
    o.mesh = mesh;
    return o;
}

// Compares each component by itself, so a NaN in either vector makes it false.
bool near(v3f a, v3f b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string text(v3f v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// ---------------------------------------------------------------------------
// The oracle: every triangle the stream sends, placed by Scene::worldMatrix,
// crossed in double precision, nearest first.

struct OracleHit {
    bool hit = false;
    // In world units, because Oracle::cast makes the direction a unit vector first.
    double distance = 0;
    std::string name;
};

// The Moeller-Trumbore test: solves origin + t d = a + u e1 + v e2. For a = (0, 0, 0), b = (1, 0,
// 0), c = (0, 1, 0) and a ray from (0.25, 0.25, 1) along -z it gives det = 1, u = v = 0.25 and t =
// 1. A miss may also write t, so callers read it only when the result is true.
bool crossDouble(const double o[3], const double d[3], const v3f& a, const v3f& b, const v3f& c, double& t)
{
    const double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // Zero means that the ray runs parallel to the triangle or that the triangle has no area;
    // dividing by it would give infinities or NaN. The sign isn't looked at, so both sides of a
    // triangle count.
    if (det == 0)
        return false;
    const double s[3] = {o[0] - a.x, o[1] - a.y, o[2] - a.z};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // Points on an edge or corner belong to the triangle, so a ray along the seam of two triangles
    // isn't lost between them. t >= 0 drops what lies behind the origin.
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0;
}

// Returns three corners per triangle in the object's own space. An object without a mesh, or with
// a mesh of another kind, gives an empty list, as a dynamic_cast of a null pointer is null.
std::vector<v3f> drawnTriangles(const c3::Object& object)
{
    std::vector<v3f> corners;
    if (dynamic_cast<const c3::Cube*>(object.mesh.get())) {
        const auto& v = shapes::cubeVertices();
        // Four vertices per face, cut into the triangles 0 1 2 and 0 2 3: six faces give 12
        // triangles and 36 corners.
        for (std::size_t f = 0; f < 24; f += 4) {
            const v3f p[4] = {{v[f].x, v[f].y, v[f].z}, {v[f + 1].x, v[f + 1].y, v[f + 1].z},
                {v[f + 2].x, v[f + 2].y, v[f + 2].z}, {v[f + 3].x, v[f + 3].y, v[f + 3].z}};
            corners.insert(corners.end(), {p[0], p[1], p[2], p[0], p[2], p[3]});
        }
    } else if (auto s = dynamic_cast<const c3::Sphere*>(object.mesh.get())) {
        // These vertices already come three to a triangle, so they are taken in order without
        // indices.
        for (const shapes::SphereVertex& v : shapes::sphereVertices(s->resolution))
            corners.push_back({v.x, v.y, v.z});
    } else if (auto m = dynamic_cast<const c3::Model*>(object.mesh.get())) {
        // A model without data, such as one that couldn't be loaded, adds no triangles.
        if (auto data = m->data())
            for (const c3::ModelPart& part : data->parts)
                for (std::uint32_t i : part.indices)
                    corners.push_back({part.vertices[i].x, part.vertices[i].y, part.vertices[i].z});
    }
    return corners;
}

// Every visible object's drawn triangles in the world, named.
struct Oracle {
    std::vector<v3f> corners;
    std::vector<std::string> names;   // one per triangle

    // Copies the triangles at once, so an oracle shows the scene as it was when built and needs
    // building again after a change.
    explicit Oracle(const c3::Scene& scene)
    {
        for (const c3::Object& object : scene.objects) {
            // Only the object's own flag is read, not its parents'. That is enough for
            // mixedScene(), where the hidden object has no riders.
            if (!object.visible)
                continue;
            const Mat4 world = scene.worldMatrix(object);
            for (const v3f& corner : drawnTriangles(object))
                corners.push_back(world.transformPoint(corner));
            // Fills the new places with this object's name, one per triangle: a cube's 36 corners
            // add 12 names. An object without triangles leaves the length as it was.
            names.resize(corners.size() / 3, object.name);
        }
    }

    OracleHit cast(v3f origin, v3f direction) const
    {
        // With a unit direction the t of crossDouble is the distance itself, to be compared with
        // what the scene returns for a direction of any length.
        const v3f unit = normalize(direction);
        const double o[3] = {origin.x, origin.y, origin.z}, d[3] = {unit.x, unit.y, unit.z};
        OracleHit best;
        // Written as k + 2 < size and not k < size - 2, which would wrap around to a huge number
        // for an empty list.
        for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
            double t = 0;
            // The strict comparison keeps the earlier object when two triangles are equally far.
            if (crossDouble(o, d, corners[k], corners[k + 1], corners[k + 2], t) && (!best.hit || t < best.distance)) {
                best.hit = true;
                best.distance = t;
                best.name = names[k / 3];
            }
        }
        return best;
    }
};

// Every mesh kind, in every kind of placement.
c3::Scene mixedScene()
{
    c3::Scene scene;
    scene.add(cube("turned", {0, 0, 0}, {1, 2, 0.5f}, {10, 20, 30}));
    // A negative scale turns the triangles' winding around, so a normal taken from the winding
    // alone would point inwards.
    scene.add(cube("mirrored", {5, 0, 0}, {-1.5f, 1, 1}, {0, 45, 0}));
    scene.add(sphere("coarse", 4, {-5, 0, 0}, {2, 1, 1}));
    // Above 128 bands a sphere is not held whole: made band by band per query.
    scene.add(sphere("banded", 150, {0, 5, 0}, {1.5f, 1.5f, 1.5f}));
    scene.add(cube("base", {0, -5, 0}, {2, 2, 2}, {0, 30, 0}));
    // Inherits the turn and the doubled size of its base: the scale of 0.5 comes out as 1 in the
    // world.
    c3::Object rider = sphere("rider", 12, {1, 1, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 40});
    rider.parent = "base";
    scene.add(rider);
    scene.add(model("house", "assets/models/house.obj", {0, 0, -8}, {0.5f, 0.5f, -0.5f}, {0, 60, 0}));
    c3::Object ghost = cube("ghost", {0, 0, 5});
    // In the scene to be left out: the test checks that no ray names it.
    ghost.visible = false;
    scene.add(ghost);
    return scene;
}

TEST(Raycast, AgreesWithTheDrawnTrianglesInEveryPlacement)
{
    const c3::Scene scene = mixedScene();
    const Oracle oracle(scene);
    // A fixed seed, so a failing ray number means the same ray on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-12, 12), jitter(-2.5f, 2.5f);
    int hits = 0;
    for (int i = 0; i < 1500; ++i) {
        // The braces fix the order of the three calls from left to right. As function arguments
        // their order would be open, and the rays could differ between compilers.
        const v3f origin{spread(random), spread(random), spread(random)};
        // Most rays aim near an object; the rest go anywhere.
        v3f target{spread(random), spread(random), spread(random)};
        if (i % 4 != 0) {
            const c3::Object& aim = scene.objects[static_cast<std::size_t>(i) % scene.objects.size()];
            target = scene.worldMatrix(aim).translationPart() + v3f{jitter(random), jitter(random), jitter(random)};
        }
        // The factor makes directions of many lengths, none of them normalised, so a distance
        // counted in lengths of the direction would show up at once.
        const v3f direction = (target - origin) * 0.37f;  // any length
        const OracleHit expected = oracle.cast(origin, direction);
        const std::optional<c3::RayHit> got = scene.raycast(origin, direction);
        ASSERT_EQ(got.has_value(), expected.hit) << "ray " << i << " from " << text(origin) << " along " << text(direction)
                                                 << (expected.hit ? " should hit " + expected.name : " should miss");
        if (!got)
            continue;
        ++hits;
        // The tolerance grows with the distance, to about 0.011 at 10 units, as the scene's float
        // error does.
        ASSERT_NEAR(got->distance, expected.distance, 1e-3 * (1 + expected.distance)) << "ray " << i;
        if (std::fabs(got->distance - expected.distance) > 1e-4) {
            EXPECT_EQ(got->name, expected.name) << "ray " << i;
        }
        EXPECT_EQ(scene.objects[got->index].name, got->name);
        EXPECT_TRUE(near(got->point, origin + normalize(direction) * got->distance, 1e-3f));
        EXPECT_NEAR(length(got->normal), 1, 1e-4);
        // Holds for mirrored objects as well, and for rays that start inside one and meet a face
        // from behind.
        EXPECT_LE(dot(got->normal, direction), 0) << "the normal faces the ray";
        EXPECT_NE(got->name, "ghost");
    }
    // Guards the loop itself: if nearly all rays missed, the checks above would be skipped and the
    // test would pass without having tested much.
    EXPECT_GT(hits, 400) << "most rays were aimed at something";
}

struct CubeCase {
    const char* what;
    v3f position, scale, rotation;
    v3f origin, direction;
    float distance;
    v3f normal;
};

TEST(Raycast, CubeFacesUnderScaleMirrorAndTurn)
{
    // The components of a unit normal turned by 45 degrees: cos 45 = sin 45 = 0.7071.
    const float h = std::sqrt(0.5f);
    // Worked for two rows: "stretched" has its face at z = 3, so 10 - 3 = 7, and the direction's
    // length of 2 doesn't halve it. "Turned 45" has its face on x + z = 1.414, which at z = 0.3 is
    // x = 1.114, 3.886 from the origin at 5. From inside, the normal points back at the ray,
    // against the face's outward side.
    const CubeCase cases[] = {
        {"plain", {0, 0, 0}, {1, 1, 1}, {}, {0, 0, 5}, {0, 0, -1}, 4, {0, 0, 1}},
        {"stretched", {0, 0, 0}, {2, 1, 3}, {}, {0, 0, 10}, {0, 0, -2}, 7, {0, 0, 1}},
        {"mirrored in x", {0, 0, 0}, {-2, 1, 1}, {}, {5, 0, 0}, {-1, 0, 0}, 3, {1, 0, 0}},
                // Beside the corner at x = 1.41 the ray enters through the face turned towards +z.
        {"turned 45 about y", {0, 0, 0}, {1, 1, 1}, {0, 45, 0}, {5, 0, 0.3f}, {-1, 0, 0}, 5 - (std::sqrt(2.f) - 0.3f),
            {h, 0, h}},
        {"from inside", {0, 0, 0}, {1, 1, 1}, {}, {0, 0, 0}, {0, 1, 0}, 1, {0, -1, 0}},
        {"moved", {3, -2, 1}, {1, 1, 1}, {}, {3, 10, 1}, {0, -1, 0}, 11, {0, 1, 0}},
    };
    for (const CubeCase& c : cases) {
        c3::Scene scene;
        scene.add(cube("box", c.position, c.scale, c.rotation));
        const std::optional<c3::RayHit> hit = scene.raycast(c.origin, c.direction);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_NEAR(hit->distance, c.distance, 1e-4) << c.what;
        EXPECT_TRUE(near(hit->normal, c.normal, 1e-4f)) << c.what << ": normal " << text(hit->normal);
    }
}

TEST(Raycast, FollowsParentsAndSkipsWhatIsHidden)
{
    c3::Scene scene;
    scene.add(cube("carrier", {10, 0, 0}, {1, 1, 1}, {0, 90, 0}));
    c3::Object child = cube("child", {0, 0, -3});
    child.parent = "carrier";
    scene.add(child);
    // Ry(90) takes the child's (0, 0, -3) to (-3, 0, 0): it sits at (7, 0, 0).
    std::optional<c3::RayHit> hit = scene.raycast({7, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "child");
    // The child's top is at y = 1 and the ray starts at 10.
    EXPECT_NEAR(hit->distance, 9, 1e-4);

    // The child's own flag stays true here, so the miss that follows comes from the parent's flag
    // alone.
    scene.getObject("carrier").visible = false;
    EXPECT_FALSE(scene.raycast({7, 10, 0}, {0, -1, 0})) << "a hidden parent hides its riders";
    EXPECT_FALSE(scene.raycast({10, 10, 0}, {0, -1, 0}));
    scene.getObject("carrier").visible = true;
    // The other way round: a hidden rider takes nothing from its parent, which is still hit.
    scene.getObject("child").visible = false;
    EXPECT_FALSE(scene.raycast({7, 10, 0}, {0, -1, 0}));
    hit = scene.raycast({10, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "carrier");
}

TEST(Raycast, FiltersByNamePrefixPredicateAndDistance)
{
    c3::Scene scene;
    // The near faces are at z = -2, -7 and -12, one behind the other on the ray, so each filter
    // has to pass over a nearer object and not merely pick among equals.
    scene.add(cube("wall", {0, 0, -3}));
    scene.add(cube("coin1", {0, 0, -8}));
    scene.add(cube("coin2", {0, 0, -13}));
    const v3f from{0, 0, 0}, ahead{0, 0, -1};
    EXPECT_EQ(scene.raycast(from, ahead)->name, "wall");
    // The text is a prefix: both coins match, and the nearer one wins although the wall stands
    // before it.
    EXPECT_EQ(scene.raycast(from, ahead, 100, "coin")->name, "coin1");
    EXPECT_EQ(scene.raycast(from, ahead, 100, [](const c3::Object& o) { return o.name == "coin2"; })->name, "coin2");
    EXPECT_FALSE(scene.raycast(from, ahead, 100, "nothing"));
    // The maximum is inclusive: 1.99 stops short of the face and 2.0 just reaches it.
    EXPECT_FALSE(scene.raycast(from, ahead, 1.99f)) << "the wall's face is 2 away";
    EXPECT_TRUE(scene.raycast(from, ahead, 2.0f));
    EXPECT_EQ(scene.raycast(c3::Ray{from, ahead}, 100, std::string("coin2"))->name, "coin2");
}

TEST(Raycast, BadInputAndMeshesWithoutTrianglesGiveNoHit)
{
    c3::Scene scene;
    scene.add(cube("box", {0, 0, -3}));
    // These objects stand between the ray's origin and the cube, at z = -1 to -1.7, so any of them
    // wrongly counted as solid would be hit first.
    c3::Object bare;
    bare.name = "bare";
    bare.transform.position = {0, 0, -1};
    scene.add(bare);
    scene.add(model("broken", "assets/models/no_such_model.obj", {0, 0, -1.5f}));
    scene.add(sphere("empty", 0, {0, 0, -1.2f}));
    // Flattened to nothing in y and then turned to face the ray squarely. Its world matrix has a
    // zero scale and so no inverse, and the ray is expected to go on to the box.
    scene.add(cube("flat", {0, 0, -1.7f}, {1, 0, 1}, {90, 0, 0}));

    testing::internal::CaptureStderr();
    const v3f nan{std::nanf(""), 0, 0};
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, 0}));
    // The same bad call again, so that the check on the output can tell a message said once from
    // one said per call.
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(scene.raycast(nan, {0, 0, -1}));
    EXPECT_FALSE(scene.raycast({0, 0, 0}, nan));
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {inf, 0, 0}));
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, -1}, -1));
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, -1}, std::nanf("")));
    // Past the objects without triangles, the cube.
    const std::optional<c3::RayHit> hit = scene.raycast({0, 0, 0}, {0, 0, -1});
    // Taken before the first assertion: a failing ASSERT leaves the test at once, and the capture
    // would otherwise still be running.
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name, "box");
    EXPECT_NE(out.find("Invalid ray: zero direction; no hit\n"), std::string::npos) << out;
    // The first and the last place of the words are the same, so they occur once.
    EXPECT_EQ(out.find("zero direction"), out.rfind("zero direction")) << "said once:\n" << out;
    EXPECT_NE(out.find("Invalid ray: origin or direction not finite"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid ray: maximum distance negative or NaN"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot load model: assets/models/no_such_model.obj"), std::string::npos) << out;
}

TEST(Raycast, SphereIsTheDrawnPolyhedronNotTheRoundSphere)
{
    // Through the middle of a flat cell of a coarse sphere the surface lies
    // well inside radius 1; at the poles, where the corners are, it is at 1.
    c3::Scene scene;
    scene.add(sphere("coarse", 3, {0, 0, 0}));
    // Moved 0.01 off the axis, since right on the pole the ray would meet the corner that all the
    // triangles there share.
    const std::optional<c3::RayHit> pole = scene.raycast({0.01f, 5, 0.01f}, {0, -1, 0});
    ASSERT_TRUE(pole);
    EXPECT_NEAR(pole->distance, 4, 0.02);
    const float lon = 3.14159265f / 6;  // the middle of the first segment of six
    const v3f middle{std::cos(lon), 0, std::sin(lon)};
    const std::optional<c3::RayHit> cell = scene.raycast(middle * 5, -middle);
    ASSERT_TRUE(cell);
    // The equator of three bands is the middle of the middle band, whose
    // facets there lie at cos(30 degrees) (latitude) x cos(30 degrees) (longitude).
    EXPECT_NEAR(cell->distance, 5 - std::cos(lon) * std::cos(lon), 1e-4);
}

// ---------------------------------------------------------------------------
// The index's upkeep

TEST(QueryIndex, FollowsEveryChangeAGameMakes)
{
    c3::Scene scene;
    scene.add(cube("a", {0, 0, -5}));
    scene.add(sphere("b", 8, {3, 0, -5}));
    // A miss becomes "-", so hits and misses fit in one table of expected names.
    auto hitName = [&](v3f from, v3f dir) {
        const std::optional<c3::RayHit> hit = scene.raycast(from, dir);
        return hit ? hit->name : std::string("-");
    };
    // Builds the index before anything is changed. Otherwise the first step would meet a new index
    // and not one that has to follow.
    ASSERT_EQ(hitName({0, 0, 0}, {0, 0, -1}), "a");

    struct Step {
        const char* what;
        // A function, so that a change is made when its turn comes. The steps build on each other:
        // their order matters, and one taken out alters what the later ones find.
        std::function<void()> change;
        v3f from, dir;
        std::string expected;
    };
    // Once "a" is stretched to 10 in z it covers z = -15 to 5, and the rays from z = 0 start
    // inside it yet still hit. Under that parent "b" goes from (3, 0, -5) to (3, 4, -55), and when
    // the parent's name is gone it falls back to its own (3, 0, -5).
    const Step steps[] = {
        {"moved", [&] { scene.getObject("a").transform.position = {0, 4, -5}; }, {0, 0, 0}, {0, 0, -1}, "-"},
        {"found where it went", [] {}, {0, 4, 0}, {0, 0, -1}, "a"},
        {"scaled", [&] { scene.getObject("a").transform.scale = {1, 1, 10}; }, {0, 4, 0}, {0, 0, -1}, "a"},
        {"hidden", [&] { scene.getObject("a").visible = false; }, {0, 4, 0}, {0, 0, -1}, "-"},
        {"shown", [&] { scene.getObject("a").visible = true; }, {0, 4, 0}, {0, 0, -1}, "a"},
        {"mesh swapped for nothing", [&] { scene.getObject("a").mesh.reset(); }, {0, 4, 0}, {0, 0, -1}, "-"},
        {"mesh given back", [&] { scene.getObject("a").mesh = std::make_shared<c3::Sphere>(); }, {0, 4, 0}, {0, 0, -1},
            "a"},
        {"sphere resolution 0 draws nothing",
            [&] { static_cast<c3::Sphere*>(scene.getObject("b").mesh.get())->resolution = 0; }, {3, 0, 0}, {0, 0, -1},
            "-"},
        {"and 2 again", [&] { static_cast<c3::Sphere*>(scene.getObject("b").mesh.get())->resolution = 2; }, {3, 0, 0},
            {0, 0, -1}, "b"},
        {"parented", [&] { scene.getObject("b").parent = "a"; }, {3, 4, 0}, {0, 0, -1}, "b"},
        {"riding along", [&] { scene.getObject("a").transform.position = {0, -4, -5}; }, {3, -4, 0}, {0, 0, -1}, "b"},
        {"parent renamed away", [&] { scene.getObject("a").name = "renamed"; }, {3, 0, 0}, {0, 0, -1}, "b"},
        {"removed", [&] { scene.remove("b"); }, {3, 0, 0}, {0, 0, -1}, "-"},
        {"added", [&] { scene.add(cube("c", {-3, 0, -5})); }, {-3, 0, 0}, {0, 0, -1}, "c"},
        {"model path set", [&] {
             // Tried with a ray from above, and expected to answer under the object's old name:
             // the index has to notice a new mesh on an object it already knows.
             auto m = std::make_shared<c3::Model>();
             m->path = "assets/models/house.obj";
             scene.getObject("c").mesh = m;
         }, {-3, 20, -5}, {0, -1, 0}, "c"},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(hitName(step.from, step.dir), step.expected) << step.what;
    }
}

// Objects removed one by one, in bursts between queries, from anywhere in
// the list, with riders and without: the index answers as a fresh one would.
TEST(QueryIndex, RemovalsInAnyOrderAnswerAsAFreshIndex)
{
    // Fixed, so that a failing order of removals can be repeated.
    std::mt19937 random(5);
    for (bool riders : {false, true}) {
        SCOPED_TRACE(riders ? "with riders" : "without riders");
        c3::Scene scene;
        for (int i = 0; i < 300; ++i) {
            // A grid 20 wide and 15 high, spaced 2.5 with shapes 2 wide, so a ray down the middle
            // of a cell meets that cell's object alone. One in three is a sphere.
            c3::Object o = i % 3 ? cube("o" + std::to_string(i), {static_cast<float>(i % 20) * 2.5f, static_cast<float>(i / 20) * 2.5f, -5})
                                 : sphere("o" + std::to_string(i), 8, {static_cast<float>(i % 20) * 2.5f, static_cast<float>(i / 20) * 2.5f, -5});
            // Objects 1, 5, 9 and so on ride on the one before them, whose number divides by 4. A
            // parent is therefore not a rider itself, and removing it leaves its rider with a
            // parent name that nobody has.
            if (riders && i % 4 == 1)
                o.parent = "o" + std::to_string(i - 1);
            if (riders && i % 4 == 1)
                o.transform.position = {0, 0, 1};
            scene.add(o);
        }
        // One ray per cell of the grid, 300 in all, so two scenes can be compared by their whole
        // list of answers.
        auto answers = [](const c3::Scene& s) {
            std::vector<std::string> names;
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x) {
                    const auto hit = s.raycast({static_cast<float>(x) * 2.5f, static_cast<float>(y) * 2.5f, 10}, {0, 0, -1});
                    names.push_back(hit ? hit->name : "-");
                }
            return names;
        };
        // The result isn't needed: the call builds the index, so that the removals below work on a
        // built one.
        answers(scene);
        while (scene.objects.size() > 20) {
            // One to twelve removals without a query in between, so the index has to take in
            // several at once and not just one at a time.
            const int burst = 1 + static_cast<int>(random() % 12);
            for (int k = 0; k < burst && !scene.objects.empty(); ++k) {
                const std::size_t at = random() % scene.objects.size();
                ASSERT_TRUE(scene.remove(scene.objects[at].name));
            }
            c3::Scene fresh;
            // Added in the same order, so that the indices, and with them any choice between
            // equally near hits, match those of the worn scene.
            for (const c3::Object& o : scene.objects)
                fresh.add(o);
            ASSERT_EQ(answers(scene), answers(fresh)) << scene.objects.size() << " objects left";
        }
    }
}

TEST(QueryIndex, MovingAFewObjectsRefitsInsteadOfRebuilding)
{
    c3::Scene scene;
    for (int i = 0; i < 1000; ++i)
        scene.add(cube("crowd" + std::to_string(i), {static_cast<float>(i % 32) * 3, 0, static_cast<float>(i / 32) * 3}));
    ASSERT_TRUE(scene.raycast({0, 10, 0}, {0, -1, 0}));
    // Reaches the index behind the scene to read its counters: the answers alone couldn't tell a
    // refit from a rebuild.
    SceneIndex& index = scene.index.get();
    const std::size_t builds = index.rebuilds;
    for (int step = 0; step < 50; ++step) {
        // Object 5 turns at each step, so there is something to refit each time, also at step 0,
        // where object 700 is set to the height it already has.
        scene.objects[5].transform.rotation.y += 3;
        scene.objects[700].transform.position.y = static_cast<float>(step) * 0.1f;
        ASSERT_TRUE(scene.raycast({15, 10, 0}, {0, -1, 0}));
        // Starts 10 above the centre of object 700 wherever it is now. Its top is 1 above the
        // centre, hence the 9 below; a stale box or matrix would change the distance or lose the
        // hit.
        const std::optional<c3::RayHit> lifted = scene.raycast(scene.objects[700].transform.position + v3f{0, 10, 0}, {0, -1, 0});
        ASSERT_TRUE(lifted);
        EXPECT_EQ(lifted->index, 700u);
        EXPECT_NEAR(lifted->distance, 9, 1e-4);
    }
    EXPECT_EQ(index.rebuilds, builds) << "two moving objects out of 1,000 never rebuild the hierarchy";
    EXPECT_GE(index.refits, 50u);
    // Nothing moved: nothing done.
    const std::size_t refits = index.refits;
    scene.raycast({0, 10, 0}, {0, -1, 0});
    EXPECT_EQ(index.refits, refits);

    // Everything moved: a rebuild, and still right.
    for (c3::Object& o : scene.objects)
        o.transform.position.x += 1000;
    // The first object went from x = 0 to x = 1000, and it must still be found under index 0.
    const std::optional<c3::RayHit> hit = scene.raycast({1000, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 0u);
    EXPECT_GT(index.rebuilds, builds);
}

TEST(QueryIndex, WithoutAutoUpdateQueriesSeeTheLastUpdate)
{
    c3::Scene scene;
    // From here on a moved object is noticed only after updateIndex(), or when objects are added
    // or removed.
    scene.index.autoUpdate = false;
    scene.add(cube("a", {0, 0, -5}));
    ASSERT_TRUE(scene.raycast({0, 0, 0}, {0, 0, -1})) << "the first query builds it";
    scene.getObject("a").transform.position.y = 10;
    EXPECT_TRUE(scene.raycast({0, 0, 0}, {0, 0, -1})) << "still where it was";
    // Brings in the move to y = 10 by hand: the old place turns empty and the new one answers.
    scene.updateIndex();
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, -1}));
    EXPECT_TRUE(scene.raycast({0, 10, 0}, {0, 0, -1}));
    // Objects coming or going always bring it up to date.
    scene.add(cube("b", {0, 0, -8}));
    EXPECT_EQ(scene.raycast({0, 0, 0}, {0, 0, -1})->name, "b");
    // As many gone as came: still brought up to date.
    scene.remove("a");
    // One object out and one in leaves two, as before, so comparing the number of objects wouldn't
    // reveal the change.
    scene.add(cube("c", {0, 20, -5}));
    EXPECT_TRUE(scene.raycast({0, 20, 0}, {0, 0, -1}));
    EXPECT_FALSE(scene.raycast({0, 10, 0}, {0, 0, -1}));
    scene.remove("b");
    scene.remove("c");
    // An empty scene must answer with a miss, not with what the index last held.
    EXPECT_FALSE(scene.raycast({0, 10, 0}, {0, 0, -1}));
}

TEST(QueryIndex, CopiesOfASceneAnswerForThemselves)
{
    c3::Scene scene;
    scene.add(cube("a", {0, 0, -5}));
    ASSERT_TRUE(scene.raycast({0, 0, 0}, {0, 0, -1}));
    // Copied after a query, when the first scene's index is already built. If the copy shared that
    // index, moving "a" in one scene would show in the other's answers.
    c3::Scene copy = scene;
    copy.getObject("a").transform.position.y = 10;
    EXPECT_FALSE(copy.raycast({0, 0, 0}, {0, 0, -1}));
    EXPECT_TRUE(scene.raycast({0, 0, 0}, {0, 0, -1}));
    // Assigning over a scene with a built index must not leave the old answers behind: "a" is now
    // at y = 10.
    scene = copy;
    EXPECT_FALSE(scene.raycast({0, 0, 0}, {0, 0, -1}));
}

// ---------------------------------------------------------------------------
// Overlap tests

TEST(Overlap, SphereAndBoxAgainstTheTrianglesNotJustTheBounds)
{
    c3::Scene scene;
    scene.add(cube("box", {0, 0, 0}));
    scene.add(cube("turned", {10, 0, 0}, {1, 1, 1}, {0, 45, 0}));
    scene.add(model("house", "assets/models/house.obj", {-10, 0, 0}));
    // One component of the unit vector along a cube's diagonal, 0.577. Half of that vector added
    // to (1, 1, 1) gives a centre exactly 0.5 from the corner.
    const float corner = 1.f / std::sqrt(3.f);
    // Off the corner, a radius of 0.45 is short of the distance 0.5 although the sphere's box,
    // only 0.289 away on each axis, does overlap. Beside the turned cube, (1.3, 1.3) from its
    // centre lies 0.84 from the face x + z = 1.414, well beyond the radius 0.3 but with the bounds
    // reached. Being wholly inside counts as touching.
    struct Case {
        const char* what;
        std::string name;
        v3f center;
        float radius;
        bool touches;
    } cases[] = {
        {"against a face", "box", {1.5f, 0, 0}, 0.6f, true},
        {"short of a face", "box", {1.5f, 0, 0}, 0.4f, false},
        {"inside, touching nothing", "box", {0, 0, 0}, 0.2f, true},
        {"swallowing it", "box", {0, 0, 0}, 10, true},
        // The corner's box is reached, the corner itself not.
        {"off a corner", "box", v3f{1, 1, 1} + v3f{corner, corner, corner} * 0.5f, 0.45f, false},
        {"on a corner", "box", v3f{1, 1, 1} + v3f{corner, corner, corner} * 0.5f, 0.55f, true},
        {"in the bounds' corner of a turned cube", "turned", {11.3f, 0, 1.3f}, 0.3f, false},
        {"against the turned cube's edge", "turned", {10 + std::sqrt(2.f) + 0.2f, 0, 0}, 0.25f, true},
        {"far away", "box", {50, 0, 0}, 1, false},
        {"missing object", "nobody", {0, 0, 0}, 1, false},
    };
    // The line about a missing object goes to stdout, while the messages about bad rays, spheres
    // and boxes go to stderr.
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(scene.sphereOverlaps(c.name, c.center, c.radius), c.touches) << c.what;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("err Obj nobody not found"), std::string::npos);

    EXPECT_TRUE(scene.boxOverlaps("box", {{0.9f, 0.9f, 0.9f}, {2, 2, 2}}));
    // Its nearest corner is (1.2, 1.2) from the cube's centre, inside the bounds of 1.414. The sum
    // of 2.4 is past the face at x + z = 1.414, so only a test against the triangles gets this
    // right.
    EXPECT_FALSE(scene.boxOverlaps("turned", {{11.2f, -1, 1.2f}, {12, 1, 2}})) << "inside the bounds, off the cube";
    EXPECT_TRUE(scene.boxOverlaps("box", {{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}})) << "wholly inside";
    EXPECT_TRUE(scene.boxOverlaps("house", {{-12, -5, -2}, {-8, 5, 2}}));

    // The sphere reaches from x = 0.5 to 9.5. The box ends at 1 and the turned cube begins at 10 -
    // 1.414 = 8.586, so both are touched, while the house at -10 is not.
    const std::vector<std::size_t> touching = scene.overlapSphere({5, 0, 0}, 4.5f);
    EXPECT_EQ(touching, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(scene.overlapSphere({5, 0, 0}, 4.5f, "turn"), (std::vector<std::size_t>{1}));
}

TEST(Overlap, ObjectsByTheirWorldBounds)
{
    c3::Scene scene;
    scene.add(cube("a", {0, 0, 0}, {1, 1, 1}, {0, 45, 0}));
    // Starts at x = 1.3, inside the 1.414 that the turned cube's bounds reach; "c" starts at 2.5.
    // Without the turn "a" would end at 1 and touch neither.
    scene.add(cube("b", {2.3f, 0, 0}));
    scene.add(cube("c", {3.5f, 0, 0}));
    const std::optional<c3::Bounds> bounds = scene.worldBounds("a");
    ASSERT_TRUE(bounds);
    const float reach = std::sqrt(2.f);
    EXPECT_TRUE(near(bounds->min, {-reach, -1, -reach}, 1e-3f)) << text(bounds->min);
    EXPECT_TRUE(near(bounds->max, {reach, 1, reach}, 1e-3f)) << text(bounds->max);
    EXPECT_TRUE(scene.objectsOverlap("a", "b")) << "the turned cube's bounds reach 1.41";
    EXPECT_FALSE(scene.objectsOverlap("a", "c"));
    // A hidden object has no world bounds, so nothing can overlap it, though its transform hasn't
    // changed.
    scene.getObject("b").visible = false;
    EXPECT_FALSE(scene.objectsOverlap("a", "b"));
    EXPECT_FALSE(scene.worldBounds("b"));
}

TEST(Overlap, BadSpheresAndBoxesTouchNothing)
{
    c3::Scene scene;
    scene.add(cube("box", {0, 0, 0}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scene.sphereOverlaps("box", {0, 0, 0}, -1));
    EXPECT_FALSE(scene.sphereOverlaps("box", {std::nanf(""), 0, 0}, 1));
    // The form that returns a list answers bad input with an empty one.
    EXPECT_TRUE(scene.overlapSphere({0, 0, 0}, std::nanf("")).empty());
    // The minimum lies above the maximum. Swapped into order the box would cover the cube, so the
    // false shows that it is refused and not put right.
    EXPECT_FALSE(scene.boxOverlaps("box", {{1, 1, 1}, {-1, -1, -1}}));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Invalid sphere"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid box"), std::string::npos) << out;
}

} // namespace
