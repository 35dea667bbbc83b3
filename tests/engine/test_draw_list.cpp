// The scene graph without a window: the frame's draw list built from a
// scene (placement chains, hidden objects, broken parents and what is
// printed about them, bounds through parents) and the scene's own queries,
// which follow parents by the same rule.
#include "render/draw_list.h"
#include "gl/frustum.h"

#include <brasslark/scene3d.h>

#include <gtest/gtest.h>
#include "tests/support/stdout_capture.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// The defaults are unit scale and no rotation, so at({5, 0, 0}) is a plain shift. Rotation is in
// degrees: the world position test turns the sun a quarter with {0, 90, 0}.
c3::Transform at(v3f position, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Transform t;
    t.position = position;
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

// The default mesh is evaluated anew at every call, so two objects made without naming a mesh get
// two separate cubes. To share a mesh, pass the same pointer, as the bounds test does with its
// sphere.
c3::Object object(const std::string& name, const std::string& parent = "", c3::Transform t = {},
    std::shared_ptr<c3::Mesh> mesh = std::make_shared<c3::Cube>())
{
    c3::Object o;
    o.name = name;
    o.parent = parent;
    o.transform = t;
    o.mesh = std::move(mesh);
    return o;
}

// A pivot: an object without a mesh, only there to carry others.
c3::Object pivot(const std::string& name, const std::string& parent = "", c3::Transform t = {})
{
    // The null mesh has to be passed explicitly: leaving the argument out would give the pivot a
    // cube.
    return object(name, parent, t, nullptr);
}

// The objects a built list draws, by name, in order.
std::vector<std::string> listed(const DrawList& list)
{
    // Names are copied as they come, duplicates included, so a scene with two twins gives "twin"
    // twice and a test can compare both count and order.
    std::vector<std::string> names;
    for (const DrawItem& item : list.items)
        names.push_back(item.object->name);
    return names;
}

// The names of the objects whose placements make an item's chain, outermost first.
std::vector<std::string> chainOf(const DrawList& list, const c3::Scene& scene, const std::string& name)
{
    // An item doesn't hold its chain but a range in list.chain: links entries starting at
    // firstLink. The entries point at the transforms inside scene.objects, so the scene passed
    // here must be the one the list was built from, with no object added or removed since.
    for (const DrawItem& item : list.items) {
        if (item.object->name != name)
            continue;
        std::vector<std::string> names;
        for (std::uint32_t k = 0; k < item.links; ++k) {
            const c3::Transform* link = list.chain[item.firstLink + k];
            // A link is matched to its owner by address, not by value, because many objects have
            // equal default transforms. A pointer that belongs to no object of the scene stays "?"
            // and shows up in the failed comparison.
            std::string owner = "?";
            for (const c3::Object& o : scene.objects)
                if (&o.transform == link)
                    owner = o.name;
            names.push_back(owner);
        }
        return names;
    }
    // ADD_FAILURE marks the test as failed but doesn't leave the function. The empty result then
    // goes back to the caller, whose own comparison prints the expected chain.
    ADD_FAILURE() << name << " is not in the list";
    return {};
}

using Names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Chains

TEST(DrawList, ChainsListThePlacementsOutermostFirstWhateverTheSceneOrder)
{
    // The order is mixed on purpose: moon comes before its parent planet, and planet after its
    // parent sun. The list has to keep this scene order for the items while each chain still runs
    // from the root down.
    c3::Scene scene;
    scene.add(object("moon", "planet"));
    scene.add(object("sun"));
    scene.add(object("planet", "sun"));
    scene.add(object("rock"));
    scene.add(pivot("arm", "sun"));
    scene.add(object("probe", "arm"));
    DrawList list;
    // The output is captured even though none is expected: a parent that is merely listed later in
    // the scene must not be reported as missing.
    const std::string out = stdoutOf([&] { list.build(scene, nullptr); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(listed(list), (Names{"moon", "sun", "planet", "rock", "arm", "probe"}));
    EXPECT_EQ(chainOf(list, scene, "moon"), (Names{"sun", "planet", "moon"}));
    EXPECT_EQ(chainOf(list, scene, "sun"), (Names{"sun"}));
    EXPECT_EQ(chainOf(list, scene, "planet"), (Names{"sun", "planet"}));
    EXPECT_EQ(chainOf(list, scene, "probe"), (Names{"sun", "arm", "probe"}));
    // The pivot is listed (it is in the scene) but draws nothing.
    EXPECT_FALSE(list.items[4].drawable);
    EXPECT_EQ(list.items[4].pieces, 0u);
    EXPECT_TRUE(list.items[5].drawable);

    // Rebuilt from the same list object, the chains do not pile up.
    list.build(scene, nullptr);
    // One term for each item in list order: moon 3, sun 1, planet 2, rock 1, arm 2, probe 3, which
    // makes 12. A build that kept the old links would end at 24.
    EXPECT_EQ(list.chain.size(), 3u + 1 + 2 + 1 + 2 + 3);
}

TEST(DrawList, HiddenObjectsAndEverythingRidingOnThemAreLeftOut)
{
    // The hidden names are applied to copies of the objects, and listed gives the names that must
    // remain, in scene order.
    struct Case {
        const char* what;
        std::vector<c3::Object> objects;
        std::vector<std::string> hidden;
        Names listed;
    };
    const Case cases[] = {
        {"a hidden parent hides two levels below it",
            {object("a"), object("b", "a"), object("c", "b"), object("d")}, {"a"}, {"d"}},
        {"a hidden child leaves its parent",
            {object("a"), object("b", "a"), object("c", "b")}, {"b"}, {"a"}},
        {"a hidden pivot hides its riders", {pivot("p"), object("x", "p"), object("y")}, {"p"}, {"y"}},
        {"riders listed before their hidden parent", {object("c", "b"), object("b", "a"), object("a")}, {"a"},
            {}},
        {"nothing hidden", {object("a"), object("b", "a")}, {}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        c3::Scene scene;
        for (c3::Object o : c.objects) {
            // The flag is only ever cleared here, so an object matching one hidden name stays
            // hidden when the next name is compared. The object is a copy, which leaves the
            // constant table untouched.
            for (const std::string& name : c.hidden)
                o.visible = o.visible && o.name != name;
            scene.add(o);
        }
        DrawList list;
        list.build(scene, nullptr);
        EXPECT_EQ(listed(list), c.listed) << c.what;
        // Every link in the chain array must belong to a listed item. In the first case only d
        // remains, so the array must hold one entry; links gathered for b or c before their hidden
        // parent was found would make it longer.
        EXPECT_EQ(list.chain.size(), [&] {
            std::size_t links = 0;
            for (const DrawItem& item : list.items)
                links += item.links;
            return links;
        }()) << c.what << ": a left-out object's links stay behind";
    }
}

TEST(DrawList, TheFirstObjectOfANameIsTheParent)
{
    // The two twins differ in position only to be told apart by a reader; the test itself tells
    // them apart by the address of their transforms.
    c3::Scene scene;
    scene.add(object("twin", "", at({1, 0, 0})));
    scene.add(object("twin", "", at({2, 0, 0})));
    scene.add(object("rider", "twin"));
    DrawList list;
    list.build(scene, nullptr);
    ASSERT_EQ(list.items.size(), 3u);
    const DrawItem& rider = list.items[2];
    ASSERT_EQ(rider.links, 2u);
    // Link 0 is the outermost one, here the parent. Comparing addresses proves that the first twin
    // was taken, which a comparison of names couldn't do.
    EXPECT_EQ(list.chain[rider.firstLink], &scene.objects[0].transform);

    // So hiding the first twin hides the rider; hiding the second does not.
    scene.objects[1].visible = false;
    list.build(scene, nullptr);
    EXPECT_EQ(listed(list), (Names{"twin", "rider"}));
    scene.objects[1].visible = true;
    scene.objects[0].visible = false;
    list.build(scene, nullptr);
    // The twin left in the list is the second one. The rider doesn't fall over to it when the
    // first is hidden: the name still leads to the first object, visible or not.
    EXPECT_EQ(listed(list), (Names{"twin"}));
}

// ---------------------------------------------------------------------------
// Broken parents

TEST(DrawList, BrokenParentsCutTheChainAndAreReportedOnce)
{
    // The two endings a report can have, for a parent that isn't found and for one that closes a
    // circle. They are compared byte for byte, so a change of wording in the list builder has to
    // be repeated here.
    const std::string missing = " não encontrado; posicionado sem ele\n";
    const std::string circle = " fecha um ciclo; posicionado sem ele\n";
    struct Case {
        const char* what;
        std::vector<c3::Object> objects;
        // The chains to check, by object name. A case may leave objects out, as the circle of
        // three does with y and z.
        std::vector<std::pair<std::string, Names>> chains;
        std::string printed;
    };
    // A chain is cut where the next parent is already part of it. From a the walk goes to b, whose
    // parent a is taken, so a's chain is b, a and the report names b. From b the same circle gives
    // a, b. The chain thus depends on where the walk starts, but the circle is still reported
    // once.
    const Case cases[] = {
        {"a missing parent", {object("lost", "nobody"), object("rider", "lost")},
            {{"lost", {"lost"}}, {"rider", {"lost", "rider"}}}, "Objeto lost: pai nobody" + missing},
        {"its own parent", {object("self", "self"), object("rider", "self")},
            {{"self", {"self"}}, {"rider", {"self", "rider"}}}, "Objeto self: pai self" + circle},
        {"two riding on each other, and a third on them", {object("a", "b"), object("b", "a"), object("c", "a")},
            {{"a", {"b", "a"}}, {"b", {"a", "b"}}, {"c", {"b", "a", "c"}}}, "Objeto b: pai a" + circle},
        {"a circle of three above a sound chain",
            {object("x", "z"), object("y", "x"), object("z", "y"), object("root"), object("leaf", "root")},
            {{"x", {"y", "z", "x"}}, {"leaf", {"root", "leaf"}}}, "Objeto y: pai x" + circle},
        {"a missing parent and a circle", {object("m", "gone"), object("s", "s")}, {{"m", {"m"}}, {"s", {"s"}}},
            "Objeto m: pai gone" + missing + "Objeto s: pai s" + circle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Scene scene;
        for (const c3::Object& o : c.objects)
            scene.add(o);
        DrawList list;
        // Many frames, one report.
        std::string printed;
        // The scene and the list live through all five builds, and their output is joined. It
        // equals a single report only if the first build prints it and the other four are quiet.
        for (int frame = 0; frame < 5; ++frame)
            printed += stdoutOf([&] { list.build(scene, nullptr); });
        EXPECT_EQ(printed, c.printed);
        // A broken parent costs an object its placement by that parent, not its place in the list,
        // unlike a hidden parent.
        EXPECT_EQ(list.items.size(), c.objects.size()) << "every object is still drawn";
        for (const auto& [name, chain] : c.chains)
            EXPECT_EQ(chainOf(list, scene, name), chain) << name;
    }
}

TEST(DrawList, RemovingAParentLeavesItsRidersWhereTheirOwnTransformsSay)
{
    c3::Scene scene;
    scene.add(object("sun", "", at({5, 0, 0})));
    scene.add(object("planet", "sun", at({3, 0, 0})));
    scene.add(object("moon", "planet", at({1, 0, 0})));
    DrawList list;
    EXPECT_EQ(stdoutOf([&] { list.build(scene, nullptr); }), "");
    // The test stops here if nothing was removed, since the checks below would then fail for a
    // misleading reason.
    ASSERT_TRUE(scene.remove("planet"));
    // The rider's parent is missing from then on, which is reported once.
    std::string printed;
    for (int frame = 0; frame < 3; ++frame)
        printed += stdoutOf([&] { list.build(scene, nullptr); });
    EXPECT_EQ(printed, "Objeto moon: pai planet não encontrado; posicionado sem ele\n");
    EXPECT_EQ(listed(list), (Names{"sun", "moon"}));
    EXPECT_EQ(chainOf(list, scene, "moon"), (Names{"moon"}));
    // Only moon's own shift is left. With the planet in place the sum would have been 5 + 3 + 1 =
    // 9.
    EXPECT_EQ(scene.worldPosition("moon").x, 1);

    // A new object of that name is a parent again.
    scene.add(object("planet", "sun", at({7, 0, 0})));
    list.build(scene, nullptr);
    EXPECT_EQ(chainOf(list, scene, "moon"), (Names{"sun", "planet", "moon"}));
    // 5 from the sun, 7 from the new planet and 1 of its own. The new planet is 7 out rather than
    // 3, so a stale placement of the removed one would show as 9.
    EXPECT_EQ(scene.worldPosition("moon").x, 13);
}

// ---------------------------------------------------------------------------
// Bounds

// A view volume holding everything near the origin (an orthographic box of
// half size 1000), so that bounds are computed for every object.
Frustum wideView()
{
    // The factor 1e-3 brings coordinates from -1000 to 1000 into the clip range from -1 to 1; z
    // changes sign because the eye looks along -z. Both matrices are diagonal, so row or column
    // order makes no difference.
    double projection[16] = {1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, -1e-3, 0, 0, 0, 0, 1};
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Frustum f;
    f.set(projection, view, true);
    return f;
}

TEST(DrawList, BoundsThroughParentsHoldTheObjectAndNoMore)
{
    // A fixed seed repeats the same chains from run to run, so the chain number in a failure
    // message can be looked up again.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> angle(-400, 400);
    const Frustum view = wideView();
    auto sphereMesh = std::make_shared<c3::Sphere>();
    sphereMesh->resolution = 12;
    // The corners must be made with the same resolution as the mesh above, 12, or the vertex check
    // would test points the mesh doesn't have.
    const std::vector<shapes::SphereVertex> sphereCorners = shapes::sphereVertices(12);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE("chain " + std::to_string(i));
        c3::Scene scene;
        // Chain lengths go round from 1 to 5: chain 7 has 3 links. Odd chains end in a sphere and
        // even ones in a cube.
        const int links = 1 + i % 5;
        for (int k = 0; k < links; ++k) {
            // Factors run from -2 to 2, so the chains also contain mirrored and nearly flattened
            // placements.
            v3f s{unit(random) * 2, unit(random) * 2, unit(random) * 2};
            if (i % 11 == 0)
                s.z = 0;  // flat
            const c3::Transform t = at({unit(random) * 8, unit(random) * 8, unit(random) * 8}, s,
                {angle(random), angle(random), angle(random)});
            const bool last = k == links - 1;
            std::shared_ptr<c3::Mesh> mesh;
            // Only the last object gets a mesh. The ones above it are pivots that pass on their
            // placement.
            if (last)
                mesh = i % 2 ? std::shared_ptr<c3::Mesh>(sphereMesh) : std::make_shared<c3::Cube>();
            scene.add(object("o" + std::to_string(k), k ? "o" + std::to_string(k - 1) : "", t, mesh));
        }
        DrawList list;
        list.build(scene, &view);
        // Nothing is hidden, so the list has the scene's order and its last item is the end of the
        // chain.
        const DrawItem& item = list.items.back();
        ASSERT_TRUE(item.drawable);
        ASSERT_EQ(item.links, static_cast<std::uint32_t>(links));
        const Mat4 placement = scene.worldMatrix(scene.objects.back());
        const bool box = i % 2 == 0;

        // The exact reach of the placed mesh along each world axis, from the
        // matrix: a cube's corners reach the sum of a row's magnitudes, a
        // ball's ellipsoid the row's length.
        double magnitude = 1;
        for (int row = 0; row < 3; ++row) {
            double reach = 0;
            for (int column = 0; column < 3; ++column) {
                const double v = placement.at(row, column);
                // For a row of 3, 4, 0 a cube reaches 3 + 4 = 7 and a ball reaches the square root
                // of 9 + 16, which is 5.
                reach += box ? std::fabs(v) : v * v;
            }
            reach = box ? reach : std::sqrt(reach);
            // The tolerances below scale with this sum of offsets and reaches, because rounding
            // errors grow with the size of the numbers. Starting at 1 keeps the tolerance above
            // zero for a flat object near the origin.
            magnitude += std::fabs(placement.at(row, 3)) + reach;
            EXPECT_NEAR(item.center[row], placement.at(row, 3), 1e-4 * magnitude) << "axis " << row;
            // The limits are deliberately uneven. Bounds that are too small could drop a visible
            // object, so they may fall short by rounding only; bounds slightly too wide merely
            // draw more than needed and get a looser limit.
            EXPECT_GE(item.extents[row], reach - 1e-4 * magnitude) << "axis " << row;
            EXPECT_LE(item.extents[row], reach + 2e-2 * magnitude) << "axis " << row << ": bounds far too wide";
        }
        // And every vertex inside.
        std::vector<v3f> points;
        if (box) {
            // The three bits of k choose the signs of x, y and z: k = 5 has bits 0 and 2 set and
            // gives the corner (1, -1, 1).
            for (int k = 0; k < 8; ++k)
                points.push_back({k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f});
        } else {
            for (const shapes::SphereVertex& v : sphereCorners)
                points.push_back({v.x, v.y, v.z});
        }
        for (const v3f& p : points) {
            const v3f w = placement.transformPoint(p);
            const double world[3] = {w.x, w.y, w.z};
            for (int axis = 0; axis < 3; ++axis)
                ASSERT_LE(std::fabs(world[axis] - item.center[axis]), item.extents[axis] + 1e-5 * magnitude)
                    << "a vertex lies outside the bounds along axis " << axis;
        }
    }
}

TEST(DrawList, AParentCanCarryAnObjectIntoOrOutOfView)
{
    // The view holds the box from -1 to 1.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Frustum view;
    view.set(identity, identity, true);
    c3::Scene scene;
    scene.add(pivot("away", "", at({10, 0, 0})));
    scene.add(pivot("back", "", at({-10, 0, 0})));
    // Alone it would sit in the middle of the view. The parent moves it to x = 10, where it spans
    // 9.9 to 10.1, well outside.
    scene.add(object("carriedOut", "away", at({0, 0, 0}, {0.1f, 0.1f, 0.1f})));
    // The opposite case: its own position is out of view, but -10 + 10 puts it at the origin.
    scene.add(object("carriedIn", "back", at({10, 0, 0}, {0.1f, 0.1f, 0.1f})));
    // Its parent is added after it, so the bounds too must not depend on parents coming first.
    scene.add(object("shrunk", "small", at({0, 0, 0})));
    scene.add(pivot("small", "", at({0.5f, 0, 0}, {0.01f, 0.01f, 0.01f})));
    DrawList list;
    list.build(scene, &view);
    ASSERT_EQ(listed(list), (Names{"away", "back", "carriedOut", "carriedIn", "shrunk", "small"}));
    EXPECT_FALSE(list.items[2].inView);
    EXPECT_TRUE(list.items[3].inView);
    EXPECT_TRUE(list.items[4].inView);
    // The unit cube reaches 1 and the parent's scale makes that 0.01. Bounds that ignored the
    // parent's scale would stay at 1.
    EXPECT_LT(list.items[4].extents[0], 0.02);
}

// ---------------------------------------------------------------------------
// The scene's queries

TEST(SceneGraph, FindAndRemoveTakeTheFirstOfANameQuietly)
{
    c3::Scene scene;
    scene.add(object("a", "", at({1, 0, 0})));
    scene.add(object("a", "", at({2, 0, 0})));
    scene.add(object("b"));
    const std::string out = stdoutOf([&] {
        // A failed ASSERT leaves only the lambda, not the test. That is enough to keep the next
        // line from reading through a null pointer.
        ASSERT_NE(scene.find("a"), nullptr);
        EXPECT_EQ(scene.find("a")->transform.position.x, 1);
        EXPECT_EQ(scene.find("nope"), nullptr);
        // The constant reference selects the const version of find, which must lead to the same
        // element of scene.objects.
        const c3::Scene& constant = scene;
        EXPECT_EQ(constant.find("b"), &scene.objects[2]);
        EXPECT_TRUE(scene.remove("a"));
        ASSERT_EQ(scene.objects.size(), 2u);
        // With the first "a" gone, the second one is the first of its name and is found from now
        // on.
        EXPECT_EQ(scene.find("a")->transform.position.x, 2);
        EXPECT_FALSE(scene.remove("nope"));
        EXPECT_TRUE(scene.remove("a"));
        EXPECT_FALSE(scene.remove("a"));
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0].name, "b");
}

TEST(SceneGraph, WorldPositionFollowsTheWholeChain)
{
    c3::Scene scene;
    // The sun turned a quarter about y: its +x is the world's -z.
    scene.add(object("sun", "", at({1, 2, 3}, {2, 2, 2}, {0, 90, 0})));
    // The planet 5 out along the sun's x, at half size, turned about z.
    scene.add(object("planet", "sun", at({5, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 90})));
    // The moon 2 out along the planet's x, which is the sun's y.
    scene.add(object("moon", "planet", at({2, 0, 0})));
    // The mirror stands where the sun stands. A point 3 out along its x becomes -3, the sun
    // doubles that to -6 along its own x, and as this is the world's -z the point ends 6 further
    // along +z.
    scene.add(object("mirror", "sun", at({0, 0, 0}, {-1, 1, 1})));
    scene.add(object("reflected", "mirror", at({3, 0, 0})));

    struct Case {
        const char* name;
        v3f expected;
    };
    const Case cases[] = {
        {"sun", {1, 2, 3}},
        {"planet", {1, 2, 3 - 10}},           // 5 along the sun's x, doubled
        {"moon", {1, 2 + 2, 3 - 10}},         // 2 along the sun's y, halved then doubled
        {"reflected", {1, 2, 3 + 6}},         // the mirror turns the sun's x around
    };
    const std::string out = stdoutOf([&] {
        for (const Case& c : cases) {
            const v3f p = scene.worldPosition(c.name);
            EXPECT_NEAR(p.x, c.expected.x, 1e-5) << c.name;
            EXPECT_NEAR(p.y, c.expected.y, 1e-5) << c.name;
            EXPECT_NEAR(p.z, c.expected.z, 1e-5) << c.name;
        }
    });
    EXPECT_EQ(out, "");

    // A miss is reported like getObject's.
    v3f missed{9, 9, 9};
    EXPECT_EQ(stdoutOf([&] { missed = scene.worldPosition("pluto"); }), "err Obj pluto not found\n");
    // The variable started at 9, 9, 9, so the zeros can only come from the call's result.
    EXPECT_EQ(missed.x, 0);
    EXPECT_EQ(missed.y, 0);
    EXPECT_EQ(missed.z, 0);
}

TEST(SceneGraph, WorldMatrixIsTheListsChainComposed)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<float> angle(-180, 180);
    c3::Scene scene;
    for (int i = 0; i < 60; ++i) {
        // Parents picked among all names, so some are missing, some close circles.
        const int parent = static_cast<int>((unit(random) + 1) * 40) - 10;
        // The parent number lies roughly between -10 and 70. Negative numbers mean no parent, 0 to
        // 59 name an object of the scene, possibly the object itself or one added later, and
        // anything from 60 up names nobody.
        scene.add(object("o" + std::to_string(i), parent < 0 ? "" : "o" + std::to_string(parent),
            at({unit(random) * 4, unit(random) * 4, unit(random) * 4}, {1 + unit(random) * 0.5f, 1, -1},
                {angle(random), angle(random), angle(random)})));
    }
    DrawList list;
    const std::string printed = stdoutOf([&] { list.build(scene, nullptr); });
    // This guards the test itself: without a broken parent in the random scene, the comparison
    // below would cover sound chains only.
    EXPECT_NE(printed, "") << "the random scene has broken parents";
    ASSERT_EQ(list.items.size(), scene.objects.size());
    const std::string quiet = stdoutOf([&] {
        for (const DrawItem& item : list.items) {
            // The product starts from the default matrix and takes the links outermost first, so
            // the object's own transform is applied to a point first and the root's last.
            Mat4 composed;
            for (std::uint32_t k = 0; k < item.links; ++k)
                composed = composed * list.chain[item.firstLink + k]->matrix();
            const Mat4 world = scene.worldMatrix(*item.object);
            // The entries are compared exactly, without tolerance. Floating-point products depend
            // on grouping, so worldMatrix has to arrive at the same rounding as this loop.
            for (int e = 0; e < 16; ++e)
                EXPECT_EQ(world.m[e], composed.m[e]) << item.object->name << " entry " << e;
        }
    });
    EXPECT_EQ(quiet, "") << "worldMatrix prints nothing about broken parents";
}

} // namespace
