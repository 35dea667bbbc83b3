// The retained renderer's order of draws: nearest first only where the
// picture cannot tell, ties kept under every depth state, objects moved apart
// along every ray, and objects riding on parent chains, each drawn both ways
// and compared with the immediate-mode stream.
#define GL_GLEXT_PROTOTYPES
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include <brasslark/model.h>
#include "anim/pose.h"
#include "canvas3d/canvas3d_internals.h"
#include "gl/retained_geometry.h"
#include "render/draw_order.h"
#include "render/retained_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/walk_scene.h"
#include "tests/engine/retained_equivalence.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace retained_equivalence {
namespace {

// ===========================================================================
// Drawing order: the retained pass draws opaque objects nearest first, but
// only where the picture cannot tell. These scenes are made of ties: faces
// of two objects in one plane, objects in one place, objects through each
// other, a see-through pane between opaque ones; under every depth state a
// game can set, both list orders must draw what the stream draws.

// The scene, front objects last in the list, so that nearest first has
// something to move; `reversed` lists everything the other way round.
Build tieScene(bool reversed)
{
    return [reversed](Canvas3D& canvas) {
        std::vector<c3::Object> objects;
        auto add = [&](std::shared_ptr<c3::Mesh> mesh, std::shared_ptr<c3::Texture> texture, c3::Transform t) {
            objects.push_back(makeObject(std::move(mesh), std::move(texture), t));
        };
        auto cube = [] { return std::make_shared<c3::Cube>(); };
        add(cube(), preset(1), at(0, 0, -6, {9, 6, 0.2f}));                 // far wall
        add(cube(), image(kChecker), at(3, -1, -3, {1, 1, 1}, {10, 20, 0}));
        // Top faces in one plane (y = 1) over z from -1 to 1; the second box
        // reaches nearer, so nearest first alone would draw it first.
        add(cube(), preset(2), at(-2, 0, 0));
        add(cube(), preset(4), at(-2, 0, 1, {1, 1, 2}));
        // Twins: one sphere twice in the same place, and a box through a ball.
        add(sphere(12), preset(3), at(2, 0.5f, 0));
        add(sphere(12), preset(6), at(2, 0.5f, 0));
        add(sphere(16), preset(0), at(0, 2, -1, {1.2f, 1.2f, 1.2f}));
        add(cube(), preset(2), at(0, 2, -1, {0.3f, 2, 0.3f}, {30, 0, 40}));
        // A see-through pane, then opaque objects behind and in front of it.
        add(cube(), preset(5), at(0, 0, 2, {4, 2, 0.1f}));
        add(cube(), preset(4), at(1, 0, -2, {0.6f, 0.6f, 0.6f}, {0, 45, 0}));
        add(sphere(10), preset(3), at(-0.5f, -0.5f, 3.5f, {0.5f, 0.5f, 0.5f}));
        // A pair riding on each other, the rider nearer.
        c3::Object base = makeObject(cube(), image(kChecker), at(-3, -1.5f, 2, {0.5f, 0.5f, 0.5f}, {0, 30, 0}));
        base.name = "base";
        c3::Object rider = makeObject(sphere(8), preset(2), at(0, 0, 3));
        rider.name = "rider";
        rider.parent = "base";
        objects.push_back(base);
        objects.push_back(rider);
        if (reversed)
            std::reverse(objects.begin(), objects.end());
        for (c3::Object& o : objects)
            canvas.world.scene.add(std::move(o));
        canvas.world.camera = camera({0.5f, 5, 9}, 28, 4);
    };
}

struct DepthState {
    const char* name;
    std::function<void()> set;   // before every frame, over GL's defaults
    bool moves;                  // the pass may draw out of list order
};

void defaultDepthState()
{
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearDepth(1);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_COLOR_LOGIC_OP);
}

const DepthState kDepthStates[] = {
    {"less", [] {}, true},
    {"lequal", [] { glDepthFunc(GL_LEQUAL); }, true},
    {"always", [] { glDepthFunc(GL_ALWAYS); }, false},
    {"greater from a cleared 0", [] { glDepthFunc(GL_GREATER); glClearDepth(0); }, false},
    {"no depth writes", [] { glDepthMask(GL_FALSE); }, false},
    {"stencil counting", [] {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 0, 0xff);
        glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
    }, false},
    {"polygon offset", [] { glEnable(GL_POLYGON_OFFSET_FILL); glPolygonOffset(1, 1); }, false},
    {"xor logic op", [] { glEnable(GL_COLOR_LOGIC_OP); glLogicOp(GL_XOR); }, false},
    {"additive blending", [] { glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); }, false},
    {"blending off", [] { glDisable(GL_BLEND); }, true},
};

TEST_F(Equivalence, DrawOrderKeepsEveryTieUnderEveryDepthState)
{
    for (const DepthState& depth : kDepthStates)
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(depth.name) + (reversed ? ", reversed list" : ""));
            const Change turn = [&](Canvas3D& canvas, int frame) {
                defaultDepthState();
                depth.set();
                for (c3::Object& o : canvas.world.scene.objects)
                    o.transform.rotation.y += static_cast<float>(frame) * 5;
            };
            expectSame(tieScene(reversed), turn, 2);
            if (!reversed) {
                EXPECT_EQ(!std::is_sorted(lastOrder.begin(), lastOrder.end()), depth.moves);
            }
        }
    defaultDepthState();
}

TEST_F(Equivalence, CrowdRidingOnPivotsDrawsNearestFirstAsTheStream)
{
    // The benchmark's kind of crowd, every object on an invisible pivot,
    // with the camera low so that rows hide each other.
    const Build build = [](Canvas3D& canvas) {
        auto cube = std::make_shared<c3::Cube>();
        auto ball = sphere(16);
        auto checked = image(kChecker);
        auto blue = preset(3);
        for (int i = 0; i < 400; ++i) {
            const float x = static_cast<float>(i % 20) * 3 - 28.5f, z = static_cast<float>(i / 20) * 3 - 28.5f;
            c3::Object pivot;
            pivot.name = "pivot" + std::to_string(i);
            pivot.transform = at(x, 0, z, {1, 1, 1}, {0, static_cast<float>(i * 7 % 360), 0});
            c3::Object o = makeObject(i % 2 ? std::shared_ptr<c3::Mesh>(ball) : cube, i % 2 ? blue : checked,
                at(0, 0, 0, {1, 1, 1}, {static_cast<float>(i * 13 % 360), 0, 0}));
            o.parent = pivot.name;
            canvas.world.scene.add(pivot);
            canvas.world.scene.add(std::move(o));
        }
        canvas.world.camera = camera({0, 3, 0}, 10, 0);
    };
    const Change spin = [](Canvas3D& canvas, int) {
        for (c3::Object& o : canvas.world.scene.objects)
            if (!o.parent.empty())
                o.transform.rotation.x += 9;
    };
    expectSame(build, spin, 3);
    EXPECT_FALSE(std::is_sorted(lastOrder.begin(), lastOrder.end()));
}

// Chains far deeper than GL's matrix stack, in the order they were built,
// built the other way round, and riders sharing their parents: the
// retained pass keeps the chain GL holds and adds only the links the next
// object does not share, and the picture stays the stream's.
TEST_F(Equivalence, DeepChainsDrawLikeTheStreamAndCostALinkAnObject)
{
    struct Shape {
        const char* what;
        int depth;
        bool reversed;       // the deepest listed first
        int ridersOnEach;    // objects riding on every link beside the next link
    };
    const Shape shapes[] = {
        {"a chain 300 deep, parents first", 300, false, 0},
        {"a chain 300 deep, deepest first", 300, true, 0},
        {"a chain 60 deep with two riders on every link", 60, false, 2},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        std::uint64_t drawnObjects = 0;
        const Build build = [&](Canvas3D& canvas) {
            auto cube = std::make_shared<c3::Cube>();
            std::vector<c3::Object> objects;
            for (int k = 0; k < shape.depth; ++k) {
                // Each link a little along, turned and shrunk: a spiral into the distance.
                c3::Object link = makeObject(cube, preset(k % 5),
                    at(0.6f, 0.05f, -0.2f, {0.985f, 0.985f, 0.985f}, {3, 11, static_cast<float>(k % 7)}));
                link.name = "link" + std::to_string(k);
                link.parent = k ? "link" + std::to_string(k - 1) : "";
                objects.push_back(link);
                for (int r = 0; r < shape.ridersOnEach; ++r) {
                    c3::Object rider = makeObject(sphere(6), preset(r + 2), at(0, 0.8f + 0.7f * r, 0, {0.3f, 0.3f, 0.3f}));
                    rider.name = link.name + "rider" + std::to_string(r);
                    rider.parent = link.name;
                    objects.push_back(rider);
                }
            }
            if (shape.reversed)
                std::reverse(objects.begin(), objects.end());
            for (c3::Object& o : objects)
                canvas.world.scene.add(std::move(o));
            drawnObjects = canvas.world.scene.objects.size();
            canvas.world.scene.objects.front().transform.position = {-6, -2, -4};
            canvas.world.camera = camera({0, 3, 12}, 10, 0);
        };
        const Change turn = [](Canvas3D& canvas, int frame) {
            canvas.world.scene.objects[frame % 7].transform.rotation.z += 4;
        };
        expectSame(build, turn, 2);

        // The work done for placements in one more frame of the retained pass.
        Canvas3D canvas;
        build(canvas);
        canvas.apply(Engine::window, kWidth, kHeight, false);
        const std::uint64_t before = canvasInternals(canvas).retained.placements().linksApplied;
        canvas.apply(Engine::window, kWidth, kHeight, false);
        const std::uint64_t links = canvasInternals(canvas).retained.placements().linksApplied - before;
        if (!shape.reversed)
            EXPECT_LE(links, 2 * drawnObjects) << "a link or two an object, not the whole chain";
        else
            EXPECT_GE(links, drawnObjects) << "every object drawn";
    }
}

// A thousand objects piled in one place tie with one another: the pass
// keeps list order instead of ordering a million ties, and the picture stays.
TEST_F(Equivalence, APileOfObjectsKeepsListOrder)
{
    const Build build = [](Canvas3D& canvas) {
        auto cube = std::make_shared<c3::Cube>();
        for (int i = 0; i < 1000; ++i)
            canvas.world.scene.add(makeObject(cube, preset(i % 6),
                at(0.001f * static_cast<float>(i % 10), 0, 0.001f * static_cast<float>(i / 10), {1, 1, 1},
                    {0, static_cast<float>(i), 0})));
        canvas.world.camera = camera({0, 2, 8}, 10, 0);
    };
    expectSame(build, nullptr, 2);
    EXPECT_TRUE(std::is_sorted(lastOrder.begin(), lastOrder.end()));
}

// The order itself, on spans given by hand (normalised device rectangles,
// window depths already padded by the margin).
TEST(DrawOrder, NearestFirstUnlessTwoCouldTie)
{
    using Span = DrawOrder::Span;
    auto span = [](float left, float right, double nearDepth, double farDepth, std::uint32_t item,
                    std::uint32_t batch = 0) {
        Span s;
        s.batch = batch;
        s.left = left;
        s.right = right;
        s.bottom = -0.5f;
        s.top = 0.5f;
        s.nearDepth = nearDepth;
        s.farDepth = farDepth;
        s.item = item;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<Span> run;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {"apart in depth: nearest first", {span(-1, 1, 0.8, 0.9, 0), span(-1, 1, 0.5, 0.6, 1), span(-1, 1, 0.1, 0.2, 2)},
            {2, 1, 0}},
        {"depth ranges meet where rectangles meet: list order",
            {span(-1, 0, 0.5, 0.7, 0), span(-0.5, 0.5, 0.3, 0.5, 1)}, {0, 1}},
        {"equal depths: list order", {span(-1, 1, 0.4, 0.4, 0), span(-1, 1, 0.4, 0.4, 1)}, {0, 1}},
        {"depth ranges meet, rectangles apart: nearest first",
            {span(-1, -0.5f, 0.5, 0.7, 0), span(0.5f, 1, 0.3, 0.6, 1)}, {1, 0}},
        {"rectangles apart by a hair", {span(-1, 0, 0.5, 0.7, 0), span(0.0001f, 1, 0.3, 0.6, 1)}, {1, 0}},
        {"a held-back object waits, others go past it",
            {span(-1, 0, 0.5, 0.7, 0), span(-0.5f, 0.5f, 0.2, 0.55, 1), span(0.6f, 1, 0.1, 0.15, 2)}, {2, 0, 1}},
        {"held back through a chain",
            {span(-1, -0.4f, 0.6, 0.8, 0), span(-0.6f, 0.2f, 0.45, 0.65, 1), span(0, 1, 0.3, 0.5, 2),
                span(-1, 1, 0.01, 0.02, 3)},
            {3, 0, 1, 2}},
        {"offscreen objects meet nothing", {span(2, 3, 0.5, 0.6, 0), span(2, 3, 0.4, 0.55, 1)}, {1, 0}},
        {"one state at a time, nearest state first",
            {span(-1, 1, 0.1, 0.15, 0, 7), span(-1, 1, 0.2, 0.25, 1, 9), span(-1, 1, 0.3, 0.35, 2, 7),
                span(-1, 1, 0.4, 0.45, 3, 9)},
            {0, 2, 1, 3}},
        {"a state's object held back by a tie of another state",
            {span(-1, 0, 0.5, 0.7, 0, 7), span(0.5f, 1, 0.1, 0.2, 1, 9), span(-0.5f, 0.4f, 0.3, 0.55, 2, 9)},
            {1, 0, 2}},
        {"more states than queues still keep every tie",
            {span(-1, 1, 0.5, 0.6, 0, 1), span(-1, 1, 0.55, 0.65, 1, 2), span(-1, 1, 0.6, 0.7, 2, 3),
                span(-1, 1, 0.65, 0.75, 3, 4), span(-1, 1, 0.7, 0.8, 4, 5), span(-1, 1, 0.75, 0.85, 5, 6),
                span(-1, 1, 0.8, 0.9, 6, 7), span(-1, 1, 0.85, 0.95, 7, 8), span(-1, 1, 0.9, 0.99, 8, 9),
                span(-1, 1, 0.01, 0.02, 9, 10)},
            {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        DrawOrder order;
        std::vector<std::uint32_t> out;
        order.arrange(c.run, out);
        EXPECT_EQ(out, c.order) << c.name;
    }
}

// Many spans go through the window's tiles: every pair that meets must
// still keep its list order, whatever the tiles cut.
TEST(DrawOrder, ManySpansKeepEveryPairThatMeets)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> place(-1.3f, 1.3f), size(0.f, 0.4f);
    std::uniform_real_distribution<double> depth(0, 1), thickness(0, 0.05);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<DrawOrder::Span> run(400);
        for (std::uint32_t i = 0; i < run.size(); ++i) {
            DrawOrder::Span& s = run[i];
            s.left = place(random);
            s.right = s.left + (i % 50 == 0 ? 3.f : size(random));   // a few span the window
            s.bottom = place(random);
            s.top = s.bottom + size(random);
            s.nearDepth = i % 7 == 0 ? 0.5 : depth(random);          // some at one depth
            s.farDepth = s.nearDepth + thickness(random);
            s.item = 1000 + i;
            s.batch = i % 3;
        }
        DrawOrder order;
        std::vector<std::uint32_t> out;
        order.arrange(run, out);
        ASSERT_EQ(out.size(), run.size());
        std::vector<std::size_t> position(run.size(), run.size());
        for (std::size_t k = 0; k < out.size(); ++k)
            position[out[k] - 1000] = k;
        int kept = 0;
        for (std::size_t a = 0; a < run.size(); ++a) {
            ASSERT_LT(position[a], run.size()) << "missing " << a;
            for (std::size_t b = a + 1; b < run.size(); ++b) {
                const DrawOrder::Span &x = run[a], &y = run[b];
                const bool meet = x.left <= y.right && y.left <= x.right && x.bottom <= y.top && y.bottom <= x.top
                    && x.nearDepth <= y.farDepth && y.nearDepth <= x.farDepth && x.right >= -1 && x.left <= 1
                    && x.top >= -1 && x.bottom <= 1 && y.right >= -1 && y.left <= 1 && y.top >= -1 && y.bottom <= 1;
                if (meet) {
                    EXPECT_LT(position[a], position[b]) << "trial " << trial << ": " << a << " and " << b;
                    ++kept;
                }
            }
        }
        EXPECT_GT(kept, 50);
        EXPECT_FALSE(std::is_sorted(out.begin(), out.end()));
    }
}

// ---------------------------------------------------------------------------
// Objects apart in space: the fragments a pixel gets lie on one ray from the
// eye, so two objects whose boxes lie far enough apart along every ray
// through both never tie in the depth buffer and may move past each other
// even where their rectangles and depth ranges meet.

// A view for the order to read: a perspective (or, with fov 0, a parallel
// projection of half-height 10), the camera at `eye` turned by pitch and
// yaw, and the depth state under which objects may move.
struct OrderView {
    double fov = 70, zNear = 0.1, zFar = 1000;
    double eye[3] = {0, 0, 0};
    double pitch = 0, yaw = 0;
    double depthNear = 0, depthFar = 1;
};

void applyOrderView(const OrderView& v)
{
    const double aspect = static_cast<double>(kWidth) / kHeight;
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (v.fov > 0) {
        const double top = std::tan(v.fov * M_PI / 360) * v.zNear;
        glFrustum(-top * aspect, top * aspect, -top, top, v.zNear, v.zFar);
    } else {
        glOrtho(-10 * aspect, 10 * aspect, -10, 10, v.zNear, v.zFar);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(v.pitch, 1, 0, 0);
    glRotated(v.yaw, 0, 1, 0);
    glTranslated(-v.eye[0], -v.eye[1], -v.eye[2]);
    glDepthRange(v.depthNear, v.depthFar);
    defaultDepthState();
    glEnable(GL_DEPTH_TEST);
}

// The view applyOrderView() set up, as a frame gives it to the order: the
// matrices GL holds, the viewport's size, culling on.
FrameView orderFrameView()
{
    FrameView view;
    glGetFloatv(GL_PROJECTION_MATRIX, view.projection.m);
    glGetFloatv(GL_MODELVIEW_MATRIX, view.view.m);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    view.width = viewport[2];
    view.height = viewport[3];
    view.culls = true;
    return view;
}

DrawItem boxItem(double x, double y, double z, double ex, double ey, double ez)
{
    DrawItem item;
    item.center[0] = x;
    item.center[1] = y;
    item.center[2] = z;
    item.extents[0] = ex;
    item.extents[1] = ey;
    item.extents[2] = ez;
    return item;
}

TEST_F(Equivalence, DrawOrderMovesObjectsApartAlongEveryRay)
{
    // The first box is listed first and lies a little farther than the
    // second in window depth in every case: nearest first moves the second
    // ahead unless the two could tie. Their rectangles and depth ranges meet in every
    // case, so the old rule alone kept all of them in list order.
    OrderView standard;
    OrderView wide;
    wide.fov = 170;
    OrderView narrow;
    narrow.fov = 1;
    narrow.zNear = 1;
    narrow.zFar = 2000;
    OrderView deep;   // near a thousandth, far a million
    deep.zNear = 0.001;
    deep.zFar = 1e6;
    OrderView reversed;
    reversed.depthNear = 1;
    reversed.depthFar = 0;
    OrderView thin;   // a ten-thousandth of the depth buffer for the whole view
    thin.depthNear = 0.5;
    thin.depthFar = 0.5001;
    OrderView parallel;
    parallel.fov = 0;
    OrderView faraway;   // far from the world's origin, turned
    faraway.eye[0] = 1e4;
    faraway.eye[2] = 1e4;
    faraway.yaw = 90;
    // Two unit boxes side by side along the camera's right, `gap` apart,
    // centred `right` to the side at `distance`, the second nearer by a tenth.
    auto sideBySide = [](const OrderView& v, double right, double distance, double gap) {
        const double yaw = v.yaw * M_PI / 180;
        const double rx = std::cos(yaw), rz = std::sin(yaw), fx = std::sin(yaw), fz = -std::cos(yaw);
        auto place = [&](double r, double d) {
            return boxItem(v.eye[0] + r * rx + d * fx, v.eye[1], v.eye[2] + r * rz + d * fz, 1, 1, 1);
        };
        return std::vector<DrawItem>{place(right - 1 - gap / 2, distance), place(right + 1 + gap / 2, distance - 0.1)};
    };
    auto swapped = [](std::vector<DrawItem> boxes) {
        std::swap(boxes[0], boxes[1]);
        return boxes;
    };
    // One behind the other along the view axis, `gap` apart.
    auto inLine = [](double distance, double gap) {
        return std::vector<DrawItem>{boxItem(0, 0, -(distance + 1 + gap / 2), 1, 1, 1),
            boxItem(0, 0, -(distance - 1 - gap / 2), 1, 1, 1)};
    };
    struct Case {
        const char* name;
        OrderView view;
        std::vector<DrawItem> boxes;
        bool moves;
    };
    const Case cases[] = {
        {"touching", standard, sideBySide(standard, 4, 10, 0), false},
        {"overlapping", standard, {boxItem(0, 0, -10, 1, 1, 1), boxItem(0.5, 0, -9.5, 1, 1, 1)}, false},
        {"the same box", standard, {boxItem(2, 1, -8, 1, 2, 1), boxItem(2, 1, -8, 1, 2, 1)}, false},
        {"half a unit apart, near", standard, sideBySide(standard, 4, 10, 0.5), true},
        {"half a unit apart, far and to the side", standard, sideBySide(standard, 200, 300, 0.5), false},
        {"half a unit apart, far in the middle of the view", standard, sideBySide(standard, 0, 300, 0.5), true},
        {"a hair apart in the middle of the view", standard, sideBySide(standard, 0, 30, 1e-4), false},
        {"in line, apart by less than the margin", standard, inLine(300, 0.5), false},
        {"a wide view, near", wide, sideBySide(wide, 4, 10, 0.5), true},
        {"a wide view, far and to the side", wide, sideBySide(wide, 300, 200, 0.5), false},
        {"a narrow view, far in the middle", narrow, sideBySide(narrow, 0, 1500, 0.2), true},
        {"a narrow view, in line", narrow, inLine(1500, 0.2), false},
        {"near a thousandth: close", deep, sideBySide(deep, 2, 5, 0.5), true},
        {"near a thousandth: fifty away", deep, sideBySide(deep, 20, 50, 0.5), false},
        // The farther object has the lower window depth: it goes first.
        {"depth range reversed", reversed, swapped(sideBySide(reversed, 4, 10, 0.5)), true},
        {"depth range a ten-thousandth", thin, sideBySide(thin, 4, 10, 0.5), false},
        {"parallel projection", parallel, sideBySide(parallel, 0, 10, 0.1), false},
        {"far from the origin", faraway, sideBySide(faraway, 4, 10, 0.5), true},
        {"far from the origin, apart by what rounding could close", faraway, sideBySide(faraway, 4, 10, 0.2), false},
        {"the eye inside the nearer box", standard, {boxItem(0, 0, -20, 1, 1, 1), boxItem(0, 0, -5, 6, 6, 6)},
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        applyOrderView(c.view);
        Frame frame;
        frame.items = c.boxes;
        DrawOrder order;
        order.begin(frame, orderFrameView());
        ASSERT_TRUE(order.movable());
        // Whatever the rule says, the two would keep list order without it.
        const DrawOrder::Span a = order.spanOf(c.boxes[0]), b = order.spanOf(c.boxes[1]);
        EXPECT_TRUE(a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top);
        EXPECT_TRUE(a.nearDepth <= b.farDepth && b.nearDepth <= a.farDepth);
        EXPECT_EQ(DrawOrder::apart(a, b), c.moves);
        EXPECT_EQ(DrawOrder::apart(b, a), c.moves);
        order.add(0, c.boxes[0], true);
        order.add(1, c.boxes[1], true);
        const std::vector<std::uint32_t> expected = c.moves ? std::vector<std::uint32_t>{1, 0}
                                                            : std::vector<std::uint32_t>{0, 1};
        EXPECT_EQ(order.finish(), expected);
    }
    glDepthRange(0, 1);
}

// The rule against the geometry itself: for boxes and views drawn at
// random, wherever the rule lets two boxes move, no ray from the eye through
// both comes closer than the margin in window depth. Rays are aimed at
// random points of both boxes and along the line between their nearest
// points, where the closest rays run.
TEST_F(Equivalence, DrawOrderApartOnlyWhereNoRayComesWithinTheMargin)
{
    std::mt19937 random(2024);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    ASSERT_GT(bits, 0);
    const double margin = DrawOrder::marginSteps * std::ldexp(1.0, -std::min(bits, 24));
    int apartPairs = 0, tiedPairs = 0;
    for (int trial = 0; trial < 400; ++trial) {
        OrderView v;
        v.fov = uniform(5, 150);
        v.zNear = std::pow(10, uniform(-3, 0));
        v.zFar = v.zNear * std::pow(10, uniform(2, 6));
        for (double& e : v.eye)
            e = uniform(-100, 100);
        v.pitch = uniform(-60, 60);
        v.yaw = uniform(-180, 180);
        applyOrderView(v);
        double projection[16], modelview[16], clip[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                clip[c * 4 + r] = 0;
                for (int k = 0; k < 4; ++k)
                    clip[c * 4 + r] += projection[k * 4 + r] * modelview[c * 4 + k];
            }
        // The camera's forward and right in the world.
        const double yaw = v.yaw * M_PI / 180, pitch = v.pitch * M_PI / 180;
        const double forward[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
        const double distance = v.zNear * std::pow(v.zFar / v.zNear / 2, uniform(0.05, 1));
        const double size = distance * std::pow(10, uniform(-3, -0.5));
        double center[3], other[3], direction[3], extentsA[3], extentsB[3];
        double length = 0;
        for (int k = 0; k < 3; ++k) {
            center[k] = v.eye[k] + forward[k] * distance + uniform(-0.3, 0.3) * distance;
            direction[k] = uniform(-1, 1);
            length += direction[k] * direction[k];
            extentsA[k] = size * uniform(0.2, 1);
            extentsB[k] = size * uniform(0.2, 1);
        }
        const double step = (2 * size) * (1 + std::pow(10, uniform(-4, 0.5)));
        for (int k = 0; k < 3; ++k)
            other[k] = center[k] + direction[k] / std::sqrt(length) * step * 1.8;
        const DrawItem first = boxItem(center[0], center[1], center[2], extentsA[0], extentsA[1], extentsA[2]);
        const DrawItem second = boxItem(other[0], other[1], other[2], extentsB[0], extentsB[1], extentsB[2]);
        const Frame frame;
        DrawOrder order;
        order.begin(frame, orderFrameView());
        ASSERT_TRUE(order.movable());
        if (!DrawOrder::apart(order.spanOf(first), order.spanOf(second))) {
            ++tiedPairs;
            continue;
        }
        ++apartPairs;

        // Window depth of a world point.
        auto depthAt = [&](const double p[3]) {
            double z = clip[14], w = clip[15];
            for (int k = 0; k < 3; ++k) {
                z += clip[k * 4 + 2] * p[k];
                w += clip[k * 4 + 3] * p[k];
            }
            return v.depthNear + (v.depthFar - v.depthNear) * (z / w + 1) / 2;
        };
        // Where a ray from the eye enters and leaves a box; false if it misses.
        auto crossing = [](const double from[3], const double u[3], const DrawItem& box, double& t0, double& t1) {
            t0 = 0;
            t1 = HUGE_VAL;
            for (int k = 0; k < 3; ++k) {
                const double low = box.center[k] - box.extents[k], high = box.center[k] + box.extents[k];
                if (u[k] == 0) {
                    if (from[k] < low || from[k] > high)
                        return false;
                    continue;
                }
                double a = (low - from[k]) / u[k], b = (high - from[k]) / u[k];
                if (a > b)
                    std::swap(a, b);
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
            }
            return t0 <= t1;
        };
        double closest = HUGE_VAL;
        auto tryRay = [&](const double target[3]) {
            double u[3], n = 0;
            for (int k = 0; k < 3; ++k) {
                u[k] = target[k] - v.eye[k];
                n += u[k] * u[k];
            }
            n = std::sqrt(n);
            if (!(n > 0))
                return;
            for (double& c : u)
                c /= n;
            double a0, a1, b0, b1;
            if (!crossing(v.eye, u, first, a0, a1) || !crossing(v.eye, u, second, b0, b1))
                return;
            if (a0 <= b1 && b0 <= a1) {
                closest = 0;
                return;
            }
            // The two ends that face each other.
            const double ta = a1 < b0 ? a1 : a0, tb = a1 < b0 ? b0 : b1;
            double pa[3], pb[3];
            for (int k = 0; k < 3; ++k) {
                pa[k] = v.eye[k] + ta * u[k];
                pb[k] = v.eye[k] + tb * u[k];
            }
            closest = std::min(closest, std::fabs(depthAt(pa) - depthAt(pb)));
        };
        double nearA[3], nearB[3];
        for (int k = 0; k < 3; ++k) {
            const double lowA = first.center[k] - first.extents[k], highA = first.center[k] + first.extents[k];
            const double lowB = second.center[k] - second.extents[k], highB = second.center[k] + second.extents[k];
            nearA[k] = std::clamp(std::clamp(center[k], lowB, highB), lowA, highA);
            nearB[k] = std::clamp(nearA[k], lowB, highB);
        }
        for (int s = 0; s < 3000; ++s) {
            double target[3];
            const double f = uniform(0, 1);
            for (int k = 0; k < 3; ++k) {
                if (s % 3 == 0)
                    target[k] = first.center[k] + uniform(-1, 1) * first.extents[k];
                else if (s % 3 == 1)
                    target[k] = second.center[k] + uniform(-1, 1) * second.extents[k];
                else
                    target[k] = nearA[k] + f * (nearB[k] - nearA[k]) + uniform(-0.01, 0.01) * size;
            }
            tryRay(target);
        }
        EXPECT_GE(closest, margin) << "trial " << trial << ": rays come within " << closest / margin
                                   << " margins";
    }
    // Both outcomes come up often enough for the check to mean something.
    EXPECT_GT(apartPairs, 60);
    EXPECT_GT(tiedPairs, 60);
}

// A planted fault the pixels catch: two thin plates one behind the other,
// their faces less than a depth-buffer step apart, far from an eye with a
// close near plane, listed back to front. Their stored depths tie at many
// pixels, so drawing the front plate first shows it where the stream shows
// the back one; the order must keep them, while a ball well clear of both
// still goes first.
TEST_F(Equivalence, PlatesWithinADepthStepKeepTheirOrder)
{
    const Build build = [](Canvas3D& canvas) {
        auto cube = std::make_shared<c3::Cube>();
        // At 60 units with the near plane at 0.001 one step of the depth
        // buffer spans about 0.2 units; the faces are 0.0042 apart, the
        // plates' boxes 0.004, more than the rounding GL may add.
        canvas.world.scene.add(makeObject(cube, preset(1), at(0, 0, -60.0021f, {6, 4, 0.0001f})));
        canvas.world.scene.add(makeObject(cube, preset(4), at(0.5f, 0.3f, -59.9979f, {5, 3, 0.0001f})));
        canvas.world.scene.add(makeObject(sphere(8), preset(2), at(9, 0, -40)));
        canvas.world.camera = camera({0, 0, 0}, 0, 0);
        canvas.world.camera.nearPlane = 0.001f;
        // The plates' normals grow with their thinness; lit from the front
        // both would come out white. A light behind leaves each its own
        // ambient colour.
        c3::Light behind;
        behind.position = {0, 0, -200};
        behind.ambient = {0.3f, 0.3f, 0.3f, 1};
        canvas.world.scene.lights.push_back(behind);
    };
    expectSame(build, nullptr, 2);
    EXPECT_EQ(lastOrder, (std::vector<std::uint32_t>{2, 0, 1}));
}

// ===========================================================================
// Objects riding on parents

c3::Object named(c3::Object o, const std::string& name, const std::string& parent = "")
{
    o.name = name;
    o.parent = parent;
    return o;
}

TEST_F(Equivalence, ObjectsRidingOnParentsAsTheSceneChanges)
{
    const Build build = [](Canvas3D& canvas) {
        c3::Scene& scene = canvas.world.scene;
        scene.add(named(makeObject(sphere(24), preset(6), at(0, 0, 0, {1.5f, 1.5f, 1.5f})), "sun"));
        scene.add(named(makeObject(nullptr, nullptr, at(0, 0, 0, {1, 1, 1}, {0, 40, 0})), "orbit", "sun"));
        scene.add(named(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(3, 0, 0, {0.5f, -0.4f, 0.6f}, {20, 0, 10})),
            "planet", "orbit"));
        scene.add(named(makeObject(sphere(12), preset(3), at(2.5f, 0.5f, 0, {0.4f, 0.8f, 0.4f})), "moon", "planet"));
        scene.add(named(makeObject(std::make_shared<c3::Cube>(), preset(2), at(0, 2, 0, {0.3f, 0.3f, 0.3f})), "flag", "moon"));
        // A rider listed before its parent, one on a missing parent, one its own parent.
        scene.add(named(makeObject(std::make_shared<c3::Cube>(), preset(4), at(0, -3, 0, {0.3f, 0.3f, 0.3f})), "early", "late"));
        scene.add(named(makeObject(nullptr, nullptr, at(-3, 0, 0, {1, 1, -1}, {0, 0, 30})), "late", "sun"));
        scene.add(named(makeObject(sphere(8), image(kChecker), at(-4, 2, 0, {0.5f, 0.5f, 0.5f})), "lost", "nobody"));
        scene.add(named(makeObject(std::make_shared<c3::Cube>(), preset(5), at(4, -2, 1, {0.5f, 0.5f, 0.5f})), "self", "self"));
        // Carried far out of view, and back in by the last frame.
        scene.add(named(makeObject(nullptr, nullptr, at(0, 0, 60)), "away"));
        scene.add(named(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(1, 1, 0)), "traveller", "away"));
        canvas.world.camera = camera({0, 4, 11}, 20, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        c3::Scene& scene = canvas.world.scene;
        scene.find("sun")->transform.rotation.y += 25;
        scene.find("planet")->transform.rotation.y += 40;
        switch (frame) {
        case 1: scene.find("planet")->visible = false; break;       // the moon and its flag go too
        case 2:
            scene.find("planet")->visible = true;
            scene.remove("orbit");                                   // the planet falls back to the sun's place
            break;
        case 3:
            scene.add(named(makeObject(nullptr, nullptr, at(0, 0, 0, {1, 1, 1}, {0, -70, 0})), "orbit", "sun"));
            scene.find("away")->transform.position.z = 0;
            break;
        default: break;
        }
    };
    const Canvas3D::FrameStats stats = expectSame(build, change, 4);
    EXPECT_GT(stats.drawn, 6);
}

TEST_F(Equivalence, CrowdOnRandomParentChains)
{
    const Build build = [](Canvas3D& canvas) {
        std::mt19937 random(4321);
        std::uniform_real_distribution<float> place(-6.f, 6.f);
        std::uniform_real_distribution<float> size(-1.5f, 1.5f);
        std::uniform_real_distribution<float> angle(0.f, 360.f);
        std::uniform_int_distribution<int> pick(0, 299);
        auto sharedChecker = image(kChecker);
        for (int i = 0; i < 300; ++i) {
            // Parents anywhere in the list, or none, so that some chains are
            // long, some point forward, some close circles and some miss.
            const int parent = pick(random);
            std::string parentName;
            if (i % 5 != 0)
                parentName = parent < 290 ? "o" + std::to_string(parent) : "missing" + std::to_string(parent);
            std::shared_ptr<c3::Mesh> mesh;
            std::shared_ptr<c3::Texture> texture;
            switch (i % 5) {
            case 0: mesh = std::make_shared<c3::Cube>(); texture = sharedChecker; break;
            case 1: mesh = sphere(6 + i % 7); texture = preset(i % 7); break;
            case 2: break;  // a pivot
            case 3: mesh = std::make_shared<c3::Cube>(); texture = preset(i % 7); break;
            default: mesh = sphere(10); break;
            }
            c3::Object o = named(makeObject(mesh, texture,
                                     at(place(random), place(random), place(random),
                                         {size(random), size(random), size(random)}, {angle(random), angle(random), angle(random)})),
                "o" + std::to_string(i), parentName);
            o.visible = i % 23 != 0;
            canvas.world.scene.add(o);
        }
        canvas.world.camera = camera({0, 1, 0}, 10, 40);
    };
    const Change turn = [](Canvas3D& canvas, int) {
        for (c3::Object& o : canvas.world.scene.objects)
            o.transform.rotation.y += 9;
    };
    const Canvas3D::FrameStats stats = expectSame(build, turn, 2);
    EXPECT_GT(stats.culled, 20);
    EXPECT_GT(stats.drawn, 20);
}

} // namespace
} // namespace retained_equivalence
