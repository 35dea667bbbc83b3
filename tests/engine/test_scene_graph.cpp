// Objects riding on parents, on screen, in both renderers: a parented object
// covers exactly the pixels of the same geometry placed by raw GL calls
// written here (a glTranslate, glScale and three glRotate per link, from the
// outermost parent in), hidden parents hide what rides on them, the scene's
// worldPosition and worldMatrix say where the object is drawn, and skipping
// an object outside the view never removes a pixel, however it is carried.
#include <brasslark/canvas3d.h>
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

using Pixels = std::vector<std::uint8_t>;

c3::Transform at(v3f position, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Transform t;
    t.position = position;
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

std::shared_ptr<c3::Texture> colour(float r, float g, float b)
{
    auto t = std::make_shared<c3::Texture>();
    t->color = {r, g, b, 1};
    return t;
}

std::shared_ptr<c3::Sphere> sphere(int resolution)
{
    auto s = std::make_shared<c3::Sphere>();
    s->resolution = resolution;
    return s;
}

// Without a mesh argument each call makes a cube of its own; a null mesh makes a pivot that
// carries others but draws nothing. The parent is given by name, so it has to match the name of an
// object in the same scene.
c3::Object object(const std::string& name, const std::string& parent, c3::Transform t,
    std::shared_ptr<c3::Mesh> mesh = std::make_shared<c3::Cube>(), std::shared_ptr<c3::Texture> surface = nullptr)
{
    c3::Object o;
    o.name = name;
    o.parent = parent;
    o.transform = t;
    o.mesh = std::move(mesh);
    o.texture = std::move(surface);
    return o;
}

c3::Camera lookingDownZ()
{
    c3::Camera camera;
    camera.position = {0, 0, 0};
    camera.yaw = 0;
    camera.pitch = 0;
    camera.roll = 0;
    return camera;
}

// ---------------------------------------------------------------------------
// The reference: every object of a scene drawn with raw GL, its chain
// followed here by name (the scenes drawn this way have no broken parents).

// The placements of an object, outermost first; empty when it or a parent is hidden.
std::vector<c3::Transform> chainByHand(const c3::Scene& scene, const c3::Object& object)
{
    std::vector<c3::Transform> chain;
    const c3::Object* current = &object;
    while (current) {
        // Checked at each link and not just for the object itself, since a hidden parent anywhere
        // up the chain hides it.
        if (!current->visible)
            return {};
        // The walk goes from the object outward, so each placement is put in front. For the ball
        // of the four-level scene the result is root, arm, hand, ball.
        chain.insert(chain.begin(), current->transform);
        const c3::Object* parent = nullptr;
        // The first object of that name is the parent. An unmatched name ends the chain as if
        // there were no parent, and names that lead in a circle would never end it, so scenes
        // drawn this way must have neither.
        if (!current->parent.empty())
            for (const c3::Object& o : scene.objects)
                if (o.name == current->parent) {
                    parent = &o;
                    break;
                }
        current = parent;
    }
    return chain;
}

// GL applies the call nearest the vertices first: a point is turned about z, then y, then x, then
// scaled, then moved. The order matters once the scale is uneven: with scale (2, 1, 1) and a turn
// of 90 degrees about z, the point (1, 0, 0) becomes (0, 1, 0); scaled first, it would become (0,
// 2, 0).
void placeByHand(const c3::Transform& t)
{
    glTranslatef(t.position.x, t.position.y, t.position.z);
    glScalef(t.scale.x, t.scale.y, t.scale.z);
    glRotatef(t.rotation.x, 1, 0, 0);
    glRotatef(t.rotation.y, 0, 1, 0);
    glRotatef(t.rotation.z, 0, 0, 1);
}

// Both casts give null for a null mesh, so a pivot sends nothing, and neither does a mesh of
// another kind.
void sendGeometry(const c3::Mesh* mesh)
{
    if (dynamic_cast<const c3::Cube*>(mesh)) {
        glBegin(GL_QUADS);
        for (const shapes::CubeVertex& v : shapes::cubeVertices()) {
            glNormal3f(v.nx, v.ny, v.nz);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    } else if (auto ball = dynamic_cast<const c3::Sphere*>(mesh)) {
        glBegin(GL_TRIANGLES);
        for (const shapes::SphereVertex& v : shapes::sphereVertices(ball->resolution)) {
            glNormal3f(v.nx, v.ny, v.nz);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    }
}

void surfaceByHand(const c3::Object& o)
{
    // An object without a surface gets a light grey. Colour and material are set in full for each
    // object, so none inherits the state of the one drawn before it.
    const c3::Color c = o.texture ? o.texture->color : c3::Color{0.8f, 0.8f, 0.8f, 1};
    const GLfloat diffuse[4] = {c.r, c.g, c.b, c.a};
    const GLfloat specular[4] = {1, 1, 1, 1};
    glDisable(GL_TEXTURE_2D);
    glColor4fv(diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 30);
}

// ---------------------------------------------------------------------------
// Window and frames

class Screen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "scene graph"));
    }

    Pixels read()
    {
        return canvas_pixels::read(kWidth, kHeight);
    }

    // One frame of the canvas.
    Pixels draw(Canvas3D& canvas)
    {
        // The canvas clears with the colour it set the frame before.
        const v3f c = canvas.world.clearColor;
        glClearColor(c.x, c.y, c.z, 1);
        canvas.apply(kWidth, kHeight);
        return read();
    }

    // The frame the canvas's set-up gives (view, projection, lights) with
    // the scene drawn by the calls above instead of by the canvas; `place`
    // replaces the chain of calls when given.
    Pixels drawByHand(const c3::World& world, const std::function<void(const c3::Object&)>& place = nullptr)
    {
        // This canvas has the camera, background and lights but no objects. Its apply leaves the
        // view, projection and lighting in GL's state, and the loop below draws on top of that.
        Canvas3D frame;
        frame.world.camera = world.camera;
        frame.world.clearColor = world.clearColor;
        frame.world.scene.lights = world.scene.lights;
        glClearColor(world.clearColor.x, world.clearColor.y, world.clearColor.z, 1);
        frame.apply(kWidth, kHeight);
        for (const c3::Object& o : world.scene.objects) {
            const std::vector<c3::Transform> chain = chainByHand(world.scene, o);
            if (chain.empty() || !o.mesh)
                continue;
            surfaceByHand(o);
            // The push and pop put the matrix back to the view alone, so each object's chain
            // starts from the camera and not from the previous object.
            glPushMatrix();
            if (place)
                place(o);
            else
                for (const c3::Transform& t : chain)
                    placeByHand(t);
            sendGeometry(o.mesh.get());
            glPopMatrix();
        }
        glDisable(GL_TEXTURE_2D);
        return read();
    }

    gl_window::Surface window;
};

// Compares whole pixels of four bytes, alpha included. Both images must have the same size, as
// only the first one's size is looked at.
int differing(const Pixels& a, const Pixels& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

// A pixel counts once when its red, green or blue is not zero. Alpha is left out, so a black
// background adds nothing whatever its alpha.
int lit(const Pixels& p)
{
    int n = 0;
    for (std::size_t i = 0; i < p.size(); i += 4)
        n += p[i] || p[i + 1] || p[i + 2];
    return n;
}

// ---------------------------------------------------------------------------
// Scenes

struct SceneCase {
    // Tests look a scene up by this text, and it becomes part of a gtest case name, so it has to
    // be unique and made of letters, digits or underscores.
    const char* name;
    std::function<void(c3::World&)> build;
};

const SceneCase kScenes[] = {
    {"TwoLevels",
        [](c3::World& w) {
            w.scene.add(object("base", "", at({1, 0, -9}, {1, 1, 1}, {0, 30, 0}), std::make_shared<c3::Cube>(),
                colour(0.9f, 0.2f, 0.2f)));
            w.scene.add(object("top", "base", at({0, 1.6f, 0}, {0.5f, 0.5f, 0.5f}, {10, 20, 30}),
                std::make_shared<c3::Cube>(), colour(0.2f, 0.9f, 0.2f)));
        }},
    {"FourLevelsWithNonUniformAndNegativeScales",
        [](c3::World& w) {
            // The null mesh makes the root a bare pivot. The arm's negative y scale mirrors the
            // arm and the hand; the ball's negative z scale mirrors once more, so the ball comes
            // out unmirrored. Both windings thus occur in one chain.
            w.scene.add(object("root", "", at({0, -0.5f, -10}, {1.2f, 0.8f, 1}, {-15, 40, 5}), nullptr));
            w.scene.add(object("arm", "root", at({1, 0.5f, 0}, {1.5f, -0.5f, 1}, {0, 0, 35}), std::make_shared<c3::Cube>(),
                colour(0.3f, 0.3f, 0.9f)));
            w.scene.add(object("hand", "arm", at({1.5f, 1, 0.5f}, {0.4f, 1.8f, 0.6f}, {70, -20, 110}),
                std::make_shared<c3::Cube>(), colour(0.9f, 0.9f, 0.2f)));
            w.scene.add(object("ball", "hand", at({0, 1.5f, 0}, {0.6f, 0.3f, -0.6f}, {5, 200, -45}), sphere(16),
                colour(0.2f, 0.9f, 0.9f)));
        }},
    {"MirroredParentShowsItsChildsOtherFaces",
        [](c3::World& w) {
            // Reversing x swaps left and right: the box, at -1.5 on the parent's own x axis, lands
            // after the turn of 35 degrees at about x = 1.23, z = -7.14, on the right.
            w.scene.add(object("mirror", "", at({0, 0, -8}, {-1, 1, 1}, {0, 35, 0}), nullptr));
            w.scene.add(object("box", "mirror", at({-1.5f, 0, 0}, {1, 0.7f, 0.5f}, {20, 10, 0}), std::make_shared<c3::Cube>(),
                colour(0.9f, 0.5f, 0.1f)));
            w.scene.add(object("flat", "mirror", at({1.5f, 0, 0}, {1, 1, 0}, {30, 30, 0}), std::make_shared<c3::Cube>(),
                colour(0.6f, 0.1f, 0.9f)));
        }},
    {"ParentDrawnWithSeveralRiders",
        [](c3::World& w) {
            w.scene.add(object("sun", "", at({0, 0, -12}, {1.5f, 1.5f, 1.5f}, {0, 75, 10}), sphere(20), colour(1, 0.8f, 0.2f)));
            // Each planet rides on a pivot turned its own way round the sun.
            for (int i = 0; i < 4; ++i) {
                // The pivots sit in the sun's centre, turned by 0, 90, 180 and 270 degrees. The
                // sun's scale reaches the planets too: they circle at 2.2 * 1.5 = 3.3 and end up
                // with a scale of 0.3 * 1.5 = 0.45.
                const std::string orbit = "orbit" + std::to_string(i);
                w.scene.add(object(orbit, "sun", at({}, {1, 1, 1}, {0, 90.f * static_cast<float>(i), 0}), nullptr));
                w.scene.add(object("planet" + std::to_string(i), orbit, at({2.2f, 0, 0}, {0.3f, 0.3f, 0.3f}),
                    i % 2 ? std::shared_ptr<c3::Mesh>(sphere(12)) : std::make_shared<c3::Cube>(),
                    colour(0.2f + 0.2f * static_cast<float>(i), 0.4f, 0.9f - 0.2f * static_cast<float>(i))));
            }
        }},
    {"HiddenParentHidesTwoLevels",
        [](c3::World& w) {
            w.scene.add(object("shown", "", at({-2, 0, -8}), std::make_shared<c3::Cube>(), colour(0.9f, 0.9f, 0.9f)));
            w.scene.add(object("hidden", "", at({2, 0, -8}), std::make_shared<c3::Cube>(), colour(0.9f, 0.1f, 0.1f)));
            w.scene.objects.back().visible = false;
            w.scene.add(object("child", "hidden", at({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}), std::make_shared<c3::Cube>(),
                colour(0.1f, 0.9f, 0.1f)));
            // Its place would be x = 2 - 3 * 0.5 = 0.5 and y = 1.5, well in view, so drawing it by
            // mistake would show in the comparison.
            w.scene.add(object("grandchild", "child", at({-3, 0, 0}), std::make_shared<c3::Cube>(), colour(0.1f, 0.1f, 0.9f)));
            w.scene.add(object("riderOfShown", "shown", at({0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}), sphere(10),
                colour(0.9f, 0.1f, 0.9f)));
        }},
};

struct Case {
    const char* scene;
    bool immediate;
};

// gtest finds this overload through the namespace of Case and prints the parameter with it;
// without it a failure would show raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.scene << (c.immediate ? ", immediate" : ", retained");
}

class ParentedObjects : public Screen, public testing::WithParamInterface<Case> {};

TEST_P(ParentedObjects, CoverExactlyThePixelsOfTheChainOfGLCalls)
{
    const SceneCase* scene = nullptr;
    for (const SceneCase& s : kScenes)
        if (std::string(s.name) == GetParam().scene)
            scene = &s;
    ASSERT_NE(scene, nullptr);
    Canvas3D canvas;
    canvas.immediateMode = GetParam().immediate;
    canvas.world.camera = lookingDownZ();
    canvas.world.clearColor = {0.05f, 0.05f, 0.1f};
    scene->build(canvas.world);
    // A few frames, the whole chain turning.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Pixels drawn = draw(canvas);
        // Both pictures come from the same transforms, since the turning follows the comparison.
        // The first was read back already, so drawing the second in the same window cannot touch
        // it.
        const Pixels expected = drawByHand(canvas.world);
        EXPECT_EQ(differing(drawn, expected), 0);
        EXPECT_GT(lit(drawn), 300) << "the scene is in view";
        EXPECT_EQ(canvas.stats.culled, 0);
        // Pivots turn too, so the change adds up along the chain. By the third frame each link has
        // gained 26 degrees about y and 14 about z.
        for (c3::Object& o : canvas.world.scene.objects) {
            o.transform.rotation.y += 13;
            o.transform.rotation.z += 7;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const SceneCase& s : kScenes)
        for (bool immediate : {true, false})
            cases.push_back({s.name, immediate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ParentedObjects, testing::ValuesIn(allCases()),
    [](const testing::TestParamInfo<Case>& info) {
        // gtest allows only letters, digits and underscores here, so the comma and space of
        // PrintTo cannot be used: the first name is TwoLevelsImmediate.
        return std::string(info.param.scene) + (info.param.immediate ? "Immediate" : "Retained");
    });

// The hidden parent's riders are gone, and come back with it.
TEST_F(Screen, HidingAndShowingAParentTakesItsRidersAlong)
{
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "retained");
        Canvas3D canvas;
        canvas.immediateMode = immediate;
        canvas.world.camera = lookingDownZ();
        canvas.world.scene.add(object("parent", "", at({0, 0, -8}), nullptr));
        canvas.world.scene.add(object("child", "parent", at({0, 0, 0}), sphere(16), colour(1, 1, 1)));
        const int shown = lit(draw(canvas));
        EXPECT_GT(shown, 200);
        canvas.world.scene.objects[0].visible = false;
        EXPECT_EQ(lit(draw(canvas)), 0);
        // A hidden object counts neither as drawn nor as culled, and nor does what rides on it.
        EXPECT_EQ(canvas.stats.drawn + canvas.stats.culled, 0);
        canvas.world.scene.objects[0].visible = true;
        EXPECT_EQ(lit(draw(canvas)), shown);
    }
}

// ---------------------------------------------------------------------------
// Where the scene says its objects are

// Window coordinates of a world point through GL's current matrices.
bool project(v3f p, double& x, double& y)
{
    // Reads the matrices the last frame left, so it must be called after draw and before anything
    // changes them. GL stores a matrix column by column, hence element k * 4 + row.
    GLdouble modelview[16], projection[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const double in[4] = {p.x, p.y, p.z, 1};
    double eye[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            eye[row] += modelview[k * 4 + row] * in[k];
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k)
            clip[row] += projection[k * 4 + row] * eye[k];
    // With w zero or less the point is not in front of the eye and has no place in the window; x
    // and y stay as they were.
    if (clip[3] <= 0)
        return false;
    // The division by w gives -1 to 1 for what is in view, mapped to 0 to 160 across and 0 to 120
    // up: a point on the view axis comes out at (80, 60).
    x = (clip[0] / clip[3] + 1) * kWidth / 2;
    y = (clip[1] / clip[3] + 1) * kHeight / 2;
    return true;
}

TEST_F(Screen, WorldPositionIsWhereTheObjectIsDrawn)
{
    for (bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "retained");
        Canvas3D canvas;
        canvas.immediateMode = immediate;
        canvas.world.camera = lookingDownZ();
        canvas.world.camera.position = {0, 3, 4};
        canvas.world.camera.pitch = 20;
        c3::Light light;
        // Full ambient light keeps the white ball bright on all sides, so the threshold below does
        // not depend on which side faces the camera.
        light.ambient = {1, 1, 1, 1};
        canvas.world.scene.lights.push_back(light);
        c3::Scene& scene = canvas.world.scene;
        // A parent's scale acts on the offsets it carries: at the first step the moon is 2 * (2.5
        // + 0.5 * 1.5) = 6.5 from the sun. The planet's uneven scale makes that distance change as
        // the planet turns.
        scene.add(object("sun", "", at({0, 0, -10}, {2, 2, 2}, {0, 0, 20}), nullptr));
        scene.add(object("planet", "sun", at({2.5f, 0, 0}, {0.5f, 1, 0.5f}, {0, 0, 0}), nullptr));
        // A small white ball: its centre is the object's origin.
        scene.add(object("moon", "planet", at({1.5f, 0, 0}, {0.5f, 0.5f, 0.5f}), sphere(16), colour(1, 1, 1)));
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const Pixels frame = draw(canvas);
            double x = 0, y = 0;
            ASSERT_TRUE(project(scene.worldPosition("moon"), x, y));
            // The margin of two pixels keeps the three by three lookup below inside the image.
            ASSERT_TRUE(x >= 2 && y >= 2 && x < kWidth - 2 && y < kHeight - 2) << x << ", " << y;
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    // Row times width plus column, times four bytes, gives the red channel. y
                    // serves as the row directly, so rows count from the bottom as in GL.
                    const std::size_t i = (static_cast<std::size_t>(py + dy) * kWidth + (px + dx)) * 4;
                    EXPECT_GT(frame[i], 200) << "no moon at (" << px + dx << ", " << py + dy << ")";
                }
            // Little else: the ball covers a small patch round that point.
            EXPECT_LT(lit(frame), 600);
            scene.objects[0].transform.rotation.y += 30;
            scene.objects[1].transform.rotation.z += 45;
        }
    }
}

TEST_F(Screen, WorldMatrixPlacesAsTheChainDoes)
{
    Canvas3D canvas;
    canvas.world.camera = lookingDownZ();
    canvas.world.clearColor = {0.05f, 0.05f, 0.1f};
    for (const char* name : {"FourLevelsWithNonUniformAndNegativeScales", "ParentDrawnWithSeveralRiders"}) {
        SCOPED_TRACE(name);
        // The scenes only add objects, so without this the second picture would still hold the
        // first scene.
        canvas.world.scene.clearAll();
        for (const SceneCase& s : kScenes)
            if (std::string(s.name) == name)
                s.build(canvas.world);
        const Pixels drawn = draw(canvas);
        // The same geometry, placed by the one matrix the scene composes:
        // the same picture but for a rounding at some edges.
        const c3::Scene& scene = canvas.world.scene;
        const Pixels byMatrix = drawByHand(canvas.world, [&](const c3::Object& o) {
            glMultMatrixf(scene.worldMatrix(o).m);
        });
        EXPECT_GT(lit(drawn), 500);
        EXPECT_LE(differing(drawn, byMatrix), lit(drawn) / 50);
    }
}

// ---------------------------------------------------------------------------
// Culling through parents

TEST_F(Screen, SkippingACarriedObjectNeverRemovesAPixel)
{
    // A fixed seed repeats the same sequence in each run, so the try number in a failure message
    // leads back to the same scene.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::uniform_real_distribution<float> angle(-720.f, 720.f);
    Canvas3D canvas;
    c3::Light light;
    light.ambient = {1, 1, 1, 1};
    canvas.world.scene.lights.push_back(light);
    canvas.world.clearColor = {0, 0, 0};

    int culled = 0;
    const int tries = 2000;
    for (int i = 0; i < tries; ++i) {
        c3::Camera& cam = canvas.world.camera;
        cam.position = {unit(random) * 5, unit(random) * 5, unit(random) * 5};
        cam.pitch = angle(random);
        cam.yaw = angle(random);
        cam.roll = angle(random) * 0.1f;
        cam.fov = 30 + 60 * (unit(random) + 1) / 2;
        // Near runs from 0.05 to 2.05 and far from 2 to 42 beyond it, so near stays positive and
        // below far.
        cam.nearPlane = 0.05f + (unit(random) + 1);
        cam.farPlane = cam.nearPlane + 2 + 20 * (unit(random) + 1);

        // A chain of one to four pivots of any turn and scale (flat and
        // mirrored too), carrying one cube or sphere.
        c3::Scene& scene = canvas.world.scene;
        scene.objects.clear();
        const int links = 1 + i % 4;
        for (int k = 0; k < links; ++k) {
            v3f s{unit(random) * 2, unit(random) * 2, unit(random) * 2};
            // Every thirteenth try flattens the outermost pivot, since a random scale hardly ever
            // hits zero by itself.
            if (i % 13 == 0 && k == 0)
                s.y = 0;
            scene.add(object("p" + std::to_string(k), k ? "p" + std::to_string(k - 1) : "",
                at({unit(random) * 3, unit(random) * 3, unit(random) * 3}, s, {angle(random), angle(random), angle(random)}),
                nullptr));
        }
        scene.add(object("carried", "p" + std::to_string(links - 1),
            at({unit(random), unit(random), unit(random)}, {unit(random) * 2, unit(random) * 2, unit(random) * 2},
                {angle(random), angle(random), angle(random)}),
            i % 2 ? std::shared_ptr<c3::Mesh>(std::make_shared<c3::Cube>()) : sphere(8), colour(1, 1, 1)));
        // Moved as a whole to anywhere round the camera.
        const v3f offset = v3f{unit(random) * 12, unit(random) * 12, unit(random) * 12} + cam.position
            - scene.worldPosition("carried");
        // The outermost position is applied last of all, so adding to it shifts the carried object
        // by just that much, whatever the turns and scales further in. The offset is the target
        // less the present position, which puts the object within 12 of the camera on each axis.
        scene.objects[0].transform.position += offset;

        canvas.immediateMode = false;
        draw(canvas);
        if (canvas.stats.culled == 0)
            continue;
        ++culled;
        canvas.immediateMode = true;
        // The carried object is the only mesh and the background is black, so each pixel lit here
        // is one that skipping took away from the retained picture.
        const int shown = lit(draw(canvas));
        EXPECT_EQ(shown, 0) << "skipped object " << i << " would have lit " << shown << " pixels";
    }
    EXPECT_GT(culled, 800) << "the property was tried on many skipped objects";
    EXPECT_GT(tries - culled, 200) << "and many were drawn";
}

} // namespace
