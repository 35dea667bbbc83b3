// The retained renderer against the immediate-mode stream: the same scenes
// drawn both ways in one GL context must give the same pixels, byte for byte,
// the same console output and the same GL state for the 2D layer, with and
// without objects riding on parents. Also the GL storage of mesh shapes: a
// bounded size and no allocation in steady frames (the stored vertex values
// are checked in test_shapes.cpp).
#define GL_GLEXT_PROTOTYPES
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include <brasslark/model.h>
#include "allocation_count.h"
#include "anim/pose.h"
#include "canvas3d/canvas3d_internals.h"
#include "gl/retained_geometry.h"
#include "render/draw_order.h"
#include "render/retained_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/stdout_capture.h"
#include "tests/support/walk_scene.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
const char* const kChecker = "assets/images/check_uv_map.png";
const char* const kMissing = "assets/images/no_such_image.png";


// ---------------------------------------------------------------------------
// One frame's observable result

struct Snapshot {
    std::vector<std::uint8_t> pixels;  // RGBA, bottom row first
    std::vector<double> state;         // GL state the 3D layer leaves, flattened
    std::vector<std::string> stateNames;
    std::string console;
};

class StateReader {
public:
    explicit StateReader(const Canvas3D& canvas) : canvas_(canvas) {}

    std::vector<double> values;
    std::vector<std::string> names;

    void floats(const char* name, GLenum pname, int count)
    {
        GLfloat v[16] = {};
        glGetFloatv(pname, v);
        add(name, v, count);
    }
    void ints(const char* name, GLenum pname)
    {
        GLint v = 0;
        glGetIntegerv(pname, &v);
        push(name, v);
    }
    void enabled(const char* name, GLenum cap) { push(name, glIsEnabled(cap)); }
    void material(const char* name, GLenum face, GLenum pname, int count)
    {
        GLfloat v[4] = {};
        glGetMaterialfv(face, pname, v);
        add(name, v, count);
    }
    void light(const std::string& name, GLenum light, GLenum pname, int count)
    {
        GLfloat v[4] = {};
        glGetLightfv(light, pname, v);
        add(name.c_str(), v, count);
    }
    void pointer(const char* name, GLenum pname)
    {
        void* p = nullptr;
        glGetPointerv(pname, &p);
        push(name, static_cast<double>(reinterpret_cast<std::uintptr_t>(p)));
    }
    // Texture names differ between two canvases' caches; what matters is
    // which image is bound.
    void boundImage()
    {
        GLint id = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &id);
        double which = id == 0 ? -1 : -2;
        for (std::size_t i = 0; i < canvas_.textures.size(); ++i)
            if (static_cast<GLint>(canvas_.textures[i].id) == id)
                which = static_cast<double>(i);
        push("texture binding (cache index)", which);
    }
    void push(const std::string& name, double v)
    {
        names.push_back(name);
        values.push_back(v);
    }

private:
    void add(const char* name, const GLfloat* v, int count)
    {
        for (int i = 0; i < count; ++i)
            push(std::string(name) + "[" + std::to_string(i) + "]", v[i]);
    }
    const Canvas3D& canvas_;
};

void readState(const Canvas3D& canvas, Snapshot& out)
{
    StateReader r(canvas);
    r.push("GL error", glGetError());
    r.floats("current colour", GL_CURRENT_COLOR, 4);
    r.floats("current normal", GL_CURRENT_NORMAL, 3);
    r.floats("current texcoord", GL_CURRENT_TEXTURE_COORDS, 4);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        r.material("ambient", face, GL_AMBIENT, 4);
        r.material("diffuse", face, GL_DIFFUSE, 4);
        r.material("specular", face, GL_SPECULAR, 4);
        r.material("emission", face, GL_EMISSION, 4);
        r.material("shininess", face, GL_SHININESS, 1);
    }
    r.enabled("texture 2D", GL_TEXTURE_2D);
    r.enabled("lighting", GL_LIGHTING);
    r.enabled("colour material", GL_COLOR_MATERIAL);
    r.enabled("depth test", GL_DEPTH_TEST);
    r.enabled("cull face", GL_CULL_FACE);
    r.enabled("blend", GL_BLEND);
    r.ints("blend source", GL_BLEND_SRC_RGB);
    r.ints("blend destination", GL_BLEND_DST_RGB);
    r.ints("depth writemask", GL_DEPTH_WRITEMASK);
    r.ints("cull face mode", GL_CULL_FACE_MODE);
    r.enabled("normalize", GL_NORMALIZE);
    r.ints("light model two side", GL_LIGHT_MODEL_TWO_SIDE);
    r.enabled("fog", GL_FOG);
    r.ints("fog mode", GL_FOG_MODE);
    r.floats("fog colour", GL_FOG_COLOR, 4);
    r.floats("fog start", GL_FOG_START, 1);
    r.floats("fog end", GL_FOG_END, 1);
    r.floats("fog density", GL_FOG_DENSITY, 1);
    r.ints("projection depth", GL_PROJECTION_STACK_DEPTH);
    r.ints("attribute stack depth", GL_ATTRIB_STACK_DEPTH);
    r.ints("client attribute stack depth", GL_CLIENT_ATTRIB_STACK_DEPTH);
    {
        GLint environment = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        r.push("texture environment", environment);
    }
    r.boundImage();
    r.ints("matrix mode", GL_MATRIX_MODE);
    r.floats("modelview", GL_MODELVIEW_MATRIX, 16);
    r.floats("projection", GL_PROJECTION_MATRIX, 16);
    r.floats("texture matrix", GL_TEXTURE_MATRIX, 16);
    r.ints("modelview depth", GL_MODELVIEW_STACK_DEPTH);
    r.floats("viewport", GL_VIEWPORT, 4);
    r.floats("clear colour", GL_COLOR_CLEAR_VALUE, 4);
    for (int i = 0; i < 8; ++i) {
        const GLenum light = GL_LIGHT0 + static_cast<GLenum>(i);
        const std::string n = "light" + std::to_string(i) + " ";
        r.enabled((n + "on").c_str(), light);
        r.light(n + "position", light, GL_POSITION, 4);
        r.light(n + "diffuse", light, GL_DIFFUSE, 4);
        r.light(n + "ambient", light, GL_AMBIENT, 4);
        r.light(n + "specular", light, GL_SPECULAR, 4);
        r.light(n + "spot direction", light, GL_SPOT_DIRECTION, 3);
        r.light(n + "spot cutoff", light, GL_SPOT_CUTOFF, 1);
        r.light(n + "spot exponent", light, GL_SPOT_EXPONENT, 1);
        r.light(n + "constant", light, GL_CONSTANT_ATTENUATION, 1);
        r.light(n + "linear", light, GL_LINEAR_ATTENUATION, 1);
        r.light(n + "quadratic", light, GL_QUADRATIC_ATTENUATION, 1);
    }
    // Client arrays as SFML's 2D layer set them up must be untouched.
    r.enabled("vertex array", GL_VERTEX_ARRAY);
    r.enabled("normal array", GL_NORMAL_ARRAY);
    r.enabled("colour array", GL_COLOR_ARRAY);
    r.enabled("texcoord array", GL_TEXTURE_COORD_ARRAY);
    r.ints("array buffer", GL_ARRAY_BUFFER_BINDING);
    r.ints("element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING);
    r.ints("vertex array buffer", GL_VERTEX_ARRAY_BUFFER_BINDING);
    r.ints("client active texture", GL_CLIENT_ACTIVE_TEXTURE);
    r.ints("vertex array stride", GL_VERTEX_ARRAY_STRIDE);
    r.ints("vertex array size", GL_VERTEX_ARRAY_SIZE);
    r.pointer("vertex pointer", GL_VERTEX_ARRAY_POINTER);
    r.pointer("colour pointer", GL_COLOR_ARRAY_POINTER);
    r.pointer("texcoord pointer", GL_TEXTURE_COORD_ARRAY_POINTER);
    r.pointer("normal pointer", GL_NORMAL_ARRAY_POINTER);
    out.state = std::move(r.values);
    out.stateNames = std::move(r.names);
}

// ---------------------------------------------------------------------------
// Scenes, built afresh for each canvas so that nothing is shared between the
// two renderings.

using Build = std::function<void(Canvas3D&)>;
using Change = std::function<void(Canvas3D&, int frame)>;

c3::Object makeObject(std::shared_ptr<c3::Mesh> mesh, std::shared_ptr<c3::Texture> texture, c3::Transform t = {})
{
    c3::Object o;
    o.mesh = std::move(mesh);
    o.texture = std::move(texture);
    o.transform = t;
    return o;
}

std::shared_ptr<c3::Sphere> sphere(int resolution)
{
    auto s = std::make_shared<c3::Sphere>();
    s->resolution = resolution;
    return s;
}

std::shared_ptr<c3::Texture> preset(int p)
{
    auto t = std::make_shared<c3::Texture>();
    t->setColor(p);
    return t;
}

std::shared_ptr<c3::Texture> image(const std::string& path)
{
    auto t = std::make_shared<c3::Texture>();
    t->setTexture(path, 0);
    return t;
}

c3::Transform at(float x, float y, float z, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Transform t;
    t.position = {x, y, z};
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

c3::Camera camera(v3f position, float pitch, float yaw, float roll = 0)
{
    c3::Camera c;
    c.position = position;
    c.pitch = pitch;
    c.yaw = yaw;
    c.roll = roll;
    return c;
}

// A copy of a scene with meshes and textures of its own.
c3::Scene deepCopy(const c3::Scene& scene)
{
    c3::Scene copy;
    copy.lights = scene.lights;
    for (const c3::Object& o : scene.objects) {
        c3::Object c = o;
        if (auto cube = std::dynamic_pointer_cast<c3::Cube>(o.mesh))
            c.mesh = std::make_shared<c3::Cube>(*cube);
        else if (auto s = std::dynamic_pointer_cast<c3::Sphere>(o.mesh))
            c.mesh = std::make_shared<c3::Sphere>(*s);
        if (o.texture)
            c.texture = std::make_shared<c3::Texture>(*o.texture);
        copy.objects.push_back(c);
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Fixture: the engine's window, its 2D layer between frames as in the game.

class Equivalence : public testing::Test {
protected:
    void SetUp() override
    {
        Engine::width = kWidth;
        Engine::height = kHeight;
        Engine::fullscreen = false;
        Engine::showFPS = false;
        engine.start();
        ASSERT_TRUE(Engine::window.isOpen());
        ASSERT_TRUE(Engine::window.setActive(true));
        // The walk scene registers its hint text; every frame draws it.
        walk_scene::build();
        walkScene = deepCopy(Engine::c3d.world.scene);
        Engine::c3d.world.scene.clearAll();
        Engine::c2d.update();
    }
    void TearDown() override
    {
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::window.close();
    }

    // The same GL state before either rendering: colours, normal and texture
    // coordinate set to odd values, and a 2D layer drawn over it.
    void startingState()
    {
        // Light slots keep what earlier frames gave them; start both from GL's
        // defaults, given in eye space whatever matrix the last frame left.
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light) {
            const GLfloat zero[4] = {0, 0, 0, 1}, down[3] = {0, 0, -1}, position[4] = {0, 0, 1, 0};
            glLightfv(light, GL_AMBIENT, zero);
            glLightfv(light, GL_DIFFUSE, zero);
            glLightfv(light, GL_SPECULAR, zero);
            glLightfv(light, GL_SPOT_DIRECTION, down);
            glLightfv(light, GL_POSITION, position);
            glLightf(light, GL_SPOT_CUTOFF, 180);
            glLightf(light, GL_SPOT_EXPONENT, 0);
            glLightf(light, GL_CONSTANT_ATTENUATION, 1);
            glLightf(light, GL_LINEAR_ATTENUATION, 0);
            glLightf(light, GL_QUADRATIC_ATTENUATION, 0);
        }
        glPopMatrix();
        // So do fog, the light model and the material's glow and highlights.
        const GLfloat noFog[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 1};
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogfv(GL_FOG_COLOR, noFog);
        glFogf(GL_FOG_START, 0);
        glFogf(GL_FOG_END, 1);
        glFogf(GL_FOG_DENSITY, 1);
        glDisable(GL_FOG);
        glDisable(GL_NORMALIZE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
        glClearColor(0.25f, 0.5f, 0.75f, 0.f);
        glColor4f(0.9f, 0.4f, 0.1f, 1.f);
        glNormal3f(0.f, 0.6f, 0.8f);
        glTexCoord4f(0.7f, 0.3f, 0.f, 1.f);
        glBindTexture(GL_TEXTURE_2D, 0);
        Engine::window.resetGLStates();
        Engine::c2d.apply(Engine::window, kWidth, kHeight, false);
    }

    std::vector<Snapshot> render(bool immediate, const Build& build, const Change& change, int frames,
        std::size_t budget, Canvas3D::FrameStats* lastStats = nullptr)
    {
        Canvas3D canvas;
        canvas.immediateMode = immediate;
        canvas.internals().geometry.budgetBytes = budget;
        build(canvas);
        startingState();
        std::vector<Snapshot> shots(static_cast<std::size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            Snapshot& shot = shots[static_cast<std::size_t>(f)];
            if (change)
                change(canvas, f);
            shot.console = stdoutOf([&] { canvas.apply(Engine::window, kWidth, kHeight, false); });
            readState(canvas, shot);
            Engine::window.resetGLStates();
            Engine::c2d.apply(Engine::window, kWidth, kHeight, false);
            shot.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, shot.pixels.data());
            Engine::window.display();
        }
        if (lastStats)
            *lastStats = canvas.stats;
        if (!immediate)
            lastOrder = canvas.internals().retained.order().order();
        retainedBytes = canvas.internals().geometry.storedBytes();
        return shots;
    }

    // Renders both ways and compares every frame. Returns the retained
    // renderer's statistics of the last frame.
    Canvas3D::FrameStats expectSame(const Build& build, const Change& change = nullptr, int frames = 2,
        std::size_t budget = 64u << 20)
    {
        const std::vector<Snapshot> reference = render(true, build, change, frames, budget);
        Canvas3D::FrameStats stats;
        const std::vector<Snapshot> retained = render(false, build, change, frames, budget, &stats);
        for (int f = 0; f < frames; ++f) {
            const Snapshot& a = reference[static_cast<std::size_t>(f)];
            const Snapshot& b = retained[static_cast<std::size_t>(f)];
            EXPECT_EQ(a.console, b.console) << "frame " << f;
            int differing = 0, first = -1;
            for (std::size_t i = 0; i < a.pixels.size(); i += 4)
                if (std::memcmp(&a.pixels[i], &b.pixels[i], 4) != 0) {
                    if (first < 0)
                        first = static_cast<int>(i / 4);
                    ++differing;
                }
            EXPECT_EQ(differing, 0) << "frame " << f << ": first differing pixel at (" << first % kWidth << ", "
                                    << first / kWidth << ")";
            EXPECT_EQ(a.state.size(), b.state.size());
            for (std::size_t i = 0; i < a.state.size() && i < b.state.size(); ++i) {
                const bool same = a.state[i] == b.state[i] || (std::isnan(a.state[i]) && std::isnan(b.state[i]));
                EXPECT_TRUE(same) << "frame " << f << ": " << a.stateNames[i] << " is " << b.state[i]
                                  << ", the immediate stream leaves " << a.state[i];
            }
        }
        return stats;
    }

    Build walkAt(const c3::Camera& pose)
    {
        return [this, pose](Canvas3D& canvas) {
            canvas.world.scene = deepCopy(walkScene);
            canvas.world.camera = pose;
            canvas.world.clearColor = {0.1f, 0.1f, 0.15f};
        };
    }

    Engine engine;
    c3::Scene walkScene;
    std::size_t retainedBytes = 0;
    std::vector<std::uint32_t> lastOrder;   // the retained pass's last order of draws
};

// ===========================================================================
// The walk scene from several poses

struct Pose {
    const char* name;
    c3::Camera camera;
    bool someCulled;
    bool someDrawn;
};

class WalkPoses : public Equivalence, public testing::WithParamInterface<Pose> {};

TEST_P(WalkPoses, SamePixelsStateAndConsole)
{
    const Pose& pose = GetParam();
    const Change spin = [](Canvas3D& canvas, int) {
        c3::Object& cube = canvas.world.scene.objects[0];
        cube.transform.rotation.x += 7;
        cube.transform.rotation.y += 11;
        cube.transform.rotation.z += 13;
    };
    const Canvas3D::FrameStats stats = expectSame(walkAt(pose.camera), spin, 3);
    EXPECT_EQ(stats.culled > 0, pose.someCulled) << "culled " << stats.culled;
    EXPECT_EQ(stats.drawn > 0, pose.someDrawn) << "drawn " << stats.drawn;
}

INSTANTIATE_TEST_SUITE_P(Retained, WalkPoses,
    testing::Values(
        // The game's own start: every object behind the camera.
        Pose{"Start", c3::Camera(), true, false},
        Pose{"Facing", camera({0, 0, -10}, 10, 180), false, true},
        // The sphere cut by the left edge, the cube just beyond it.
        Pose{"HalfInView", camera({6, 0.5f, -2}, 5, 180), true, true},
        Pose{"InsideTheSlab", camera({0.5f, -2, 0.5f}, 15, 200), true, true},
        Pose{"CloseToTheSphere", camera({3, 0, -1.6f}, 0, 180), false, true},
        Pose{"FromAboveRolled", camera({0, 14, 0}, 90, 0, 30), false, true}),
    [](const testing::TestParamInfo<Pose>& info) { return std::string(info.param.name); });

// ===========================================================================
// Larger and odder scenes

TEST_F(Equivalence, CrowdOfMixedObjectsWithNonUniformScales)
{
    const Build build = [](Canvas3D& canvas) {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> place(-25.f, 25.f);
        std::uniform_real_distribution<float> size(-2.f, 2.f);
        std::uniform_real_distribution<float> angle(0.f, 360.f);
        const int resolutions[] = {1, 2, 3, 8, 16, 32};
        auto sharedCube = std::make_shared<c3::Cube>();
        auto sharedChecker = image(kChecker);
        for (int i = 0; i < 300; ++i) {
            v3f scale{size(random), size(random), size(random)};
            if (i % 17 == 0)
                scale.y = 0;  // flat
            c3::Transform t = at(place(random), place(random) * 0.3f, place(random), scale,
                {angle(random), angle(random), angle(random)});
            std::shared_ptr<c3::Mesh> mesh;
            std::shared_ptr<c3::Texture> texture;
            switch (i % 6) {
            case 0: mesh = sharedCube; texture = sharedChecker; break;
            case 1: mesh = sphere(resolutions[(i / 6) % 6]); texture = preset(i % 7); break;
            case 2: mesh = std::make_shared<c3::Cube>(); texture = preset(i % 7); break;
            case 3: mesh = sphere(16); texture = sharedChecker; break;  // one texel of the image
            case 4: mesh = std::make_shared<c3::Cube>(); break;         // no surface: grey
            default: mesh = sphere(12); texture = image(kChecker); break;
            }
            canvas.world.scene.add(makeObject(mesh, texture, t));
        }
        canvas.world.camera = camera({0, 3, 0}, 15, 40);
    };
    const Canvas3D::FrameStats stats = expectSame(build);
    EXPECT_GT(stats.culled, 100);
    EXPECT_GT(stats.drawn, 30);
}

TEST_F(Equivalence, EveryColourPresetOnCubesAndSpheres)
{
    const Build build = [](Canvas3D& canvas) {
        for (int p = -1; p <= 7; ++p) {
            const float x = static_cast<float>(p) * 2.2f - 6.f;
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(p), at(x, 1.2f, 0, {0.8f, 0.8f, 0.8f})));
            canvas.world.scene.add(makeObject(sphere(20), preset(p), at(x, -1.2f, 0.5f)));
        }
        // The translucent preset in front of others, over the blending SFML leaves on.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(5), at(0, 0, 3, {6, 0.5f, 0.2f})));
        canvas.world.camera = camera({0, 0, 14}, 0, 0);
    };
    expectSame(build);
}

TEST_F(Equivalence, BlendingTheGameSetsItselfIsKept)
{
    const Build build = [](Canvas3D& canvas) {
        for (int p = 0; p <= 6; ++p) {
            const float x = static_cast<float>(p) * 1.5f - 4.5f;
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(p), at(x, 0.8f, 0, {0.9f, 0.9f, 0.9f}, {20, 30, 0})));
            canvas.world.scene.add(makeObject(sphere(12), preset(6 - p), at(x, -0.8f, 0.4f)));
        }
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    // Frame by frame: additive blending, blending off, and plain alpha
    // blending whose alpha factors differ from the 2D layer's.
    const Change blend = [](Canvas3D&, int frame) {
        switch (frame) {
        case 0: glEnable(GL_BLEND); glBlendFunc(GL_ONE, GL_ONE); break;
        case 1: glDisable(GL_BLEND); break;
        case 2: glEnable(GL_BLEND); glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
        default: break;
        }
    };
    expectSame(build, blend, 4);
}

TEST_F(Equivalence, ImagesWithSeeThroughPixelsStayBlended)
{
    // Left half opaque, right half at alpha 100, over a row of spheres.
    const std::string path = (std::filesystem::temp_directory_path() / ("brasslark-glass-" + std::to_string(::getpid()) + ".png")).string();
    sf::Image glass;
    glass.create(32, 32, sf::Color(40, 200, 90, 255));
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 16; x < 32; ++x)
            glass.setPixel(x, y, sf::Color(220, 60, 30, 100));
    ASSERT_TRUE(glass.saveToFile(path));
    const Build build = [&](Canvas3D& canvas) {
        for (int i = 0; i < 5; ++i)
            canvas.world.scene.add(makeObject(sphere(10), preset(i), at(static_cast<float>(i) * 1.6f - 3.2f, 0, -2)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(path), at(-1.5f, 0, 0, {1.2f, 1.2f, 0.3f}, {0, 20, 0})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(1.8f, 0, 0, {0.8f, 0.8f, 0.8f}, {10, 30, 0})));
        canvas.world.scene.add(makeObject(sphere(10), image(path), at(0, 1.6f, 0, {0.5f, 0.5f, 0.5f})));
        canvas.world.camera = camera({0, 0, 7}, 0, 0);
    };
    expectSame(build);
    std::remove(path.c_str());
}

TEST_F(Equivalence, ThreeLightTypesAndMoreThanEightLights)
{
    const Build build = [](Canvas3D& canvas) {
        for (int i = 0; i < 11; ++i) {
            c3::Light light;
            light.type = i % 4;  // 3 is treated as a point light
            light.position = {static_cast<float>(i) - 5, 3, 4};
            light.direction = {0.3f, -1, -0.2f * static_cast<float>(i)};
            light.diffuse = {0.3f + 0.05f * static_cast<float>(i), 0.2f, 0.4f, 1};
            light.ambient = {0.02f, 0.03f, 0.04f, 1};
            light.spotCutoff = 25 + 5 * static_cast<float>(i);
            light.spotExponent = static_cast<float>(i);
            light.linearAttenuation = 0.01f * static_cast<float>(i);
            light.enabled = i != 2 && i != 6;
            canvas.world.scene.lights.push_back(light);
        }
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(0), at(-2, 0, 0, {1.5f, 1, 1}, {20, 30, 0})));
        canvas.world.scene.add(makeObject(sphere(24), preset(6), at(2, 0, 0, {1.5f, 1.5f, 1.5f})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(1), at(0, -2.5f, 0, {8, 0.3f, 8})));
        canvas.world.camera = camera({0, 2, 9}, 12, 0);
    };
    // Between frames the spot lights become point and directional ones: the
    // spot settings they leave behind stay in GL either way.
    const Change change = [](Canvas3D& canvas, int frame) {
        if (frame == 1)
            for (c3::Light& light : canvas.world.scene.lights)
                light.type = (light.type + 1) % 3;
    };
    expectSame(build, change);
}

TEST_F(Equivalence, MissingImagesReportTheSameAndDrawTheSame)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kMissing), at(-2, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(16), image(kMissing), at(2, 0, 0)));
        // Out of view, still looked up and reported every frame.
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image("assets/images/also_missing.png"), at(0, 0, 40)));
        canvas.world.scene.add(makeObject(sphere(16), image(kChecker), at(0, 2, 0)));
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Canvas3D::FrameStats stats = expectSame(build);
    EXPECT_EQ(stats.culled, 1);
}

TEST_F(Equivalence, SharedMeshesAndTexturesAndObjectsWithoutThem)
{
    const Build build = [](Canvas3D& canvas) {
        auto ball = sphere(10);
        auto box = std::make_shared<c3::Cube>();
        auto checker = image(kChecker);
        auto red = preset(2);
        for (int i = 0; i < 8; ++i) {
            const float x = static_cast<float>(i) * 1.6f - 5.6f;
            canvas.world.scene.add(makeObject(i % 2 ? ball : std::shared_ptr<c3::Mesh>(box), i % 3 ? checker : red,
                at(x, 0, 0, {0.7f, 0.7f, 0.7f}, {15.f * static_cast<float>(i), 0, 0})));
        }
        canvas.world.scene.add(makeObject(nullptr, checker, at(0, 0, 0)));       // texture, no mesh
        canvas.world.scene.add(makeObject(nullptr, nullptr, at(0, 0, 0)));       // nothing at all
        canvas.world.scene.add(makeObject(sphere(0), checker, at(0, 2, 0)));      // empty primitive
        canvas.world.scene.add(makeObject(sphere(-3), red, at(0, -2, 0)));
        canvas.world.scene.add(makeObject(sphere(1), red, at(1, -2, 0)));         // no area
        canvas.world.camera = camera({0, 0, 9}, 0, 0);
    };
    // A textured sphere last: it takes the texture coordinate the cube before it left.
    const Change change = [](Canvas3D& canvas, int frame) {
        if (frame == 1)
            canvas.world.scene.add(makeObject(sphere(14), image(kChecker), at(0, 1.5f, 1)));
    };
    expectSame(build, change);
}

TEST_F(Equivalence, ChangesBetweenFramesShowOnTheNextFrame)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), image(kChecker), at(-2, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(16), preset(3), at(2, 0, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(4), at(0, -2, 0, {3, 0.3f, 1})));
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        switch (frame) {
        case 1:
            objects[0].mesh = sphere(16);                                 // mesh kind
            std::static_pointer_cast<c3::Sphere>(objects[1].mesh)->resolution = 5;  // resolution
            objects[2].transform.scale = {1, 2, -1};                      // scale
            break;
        case 2:
            objects[0].texture->setTexture(kMissing, 0);                  // texture that fails
            objects[1].texture = image(kChecker);                         // image added
            objects[2].texture = nullptr;                                  // surface removed
            break;
        case 3:
            objects[0].mesh = std::make_shared<c3::Cube>();
            objects[0].texture->setColor(2);                              // image removed
            objects[1].mesh = nullptr;                                     // mesh removed
            objects[2].transform.position.z = -50;                        // moved out of view
            break;
        default: break;
        }
    };
    expectSame(build, change, 4);
}

TEST_F(Equivalence, DegenerateTransformsAndCameras)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Build build = [=](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(2), at(0, 0, 0, {0, 0, 0})));
        canvas.world.scene.add(makeObject(sphere(8), preset(3), at(1, 0, 0, {-1, 2, -0.5f})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(4), at(-1, 0, 0, {1, 1, 1}, {nan, 0, 0})));
        canvas.world.scene.add(makeObject(sphere(8), preset(0), at(0, nan, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(1), at(inf, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(8), preset(6), at(0, 1, 0, {1e30f, 1, 1})));
        canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), preset(5), at(0, -1, 1e9f, {1e9f, 1e9f, 1e9f})));
        canvas.world.camera = camera({0, 0, 6}, 0, 0);
    };
    const Change cameras = [](Canvas3D& canvas, int frame) {
        c3::Camera& cam = canvas.world.camera;
        switch (frame) {
        case 1: cam.nearPlane = 0; break;                     // no valid frustum: GL keeps identity
        case 2: cam.nearPlane = 0.1f; cam.fov = 179; break;
        case 3: cam.fov = 70; cam.farPlane = 0.05f; break;    // far before near
        case 4: cam.farPlane = 1000; cam.position = {1e7f, 0, 6}; break;
        default: break;
        }
    };
    expectSame(build, cameras, 5);
}

TEST_F(Equivalence, SpheresBeyondTheBudgetAreStillDrawnExactly)
{
    // A budget of 1 MiB holds a sphere of resolution 100 but not 150, and
    // not the resolutions cycled through below all at once.
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(sphere(150), preset(2), at(-1.2f, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(100), preset(3), at(1.2f, 0, 0)));
        canvas.world.scene.add(makeObject(sphere(40), image(kChecker), at(0, 1.5f, 0, {0.6f, 0.6f, 0.6f})));
        canvas.world.camera = camera({0, 0, 5}, 0, 0);
    };
    const Change cycle = [](Canvas3D& canvas, int frame) {
        std::static_pointer_cast<c3::Sphere>(canvas.world.scene.objects[2].mesh)->resolution = 40 + 9 * frame;
    };
    expectSame(build, cycle, 6, 1u << 20);
    EXPECT_LE(retainedBytes, 1u << 20);
}

TEST_F(Equivalence, ModelsWithTheirPartsTintsAndImages)
{
    // A model whose material names an image that is not there: the image
    // is reported on every frame, as any missing image is.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("brasslark-retained-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tile.mtl") << "newmtl tile\nKd 0.2 0.8 0.4\nmap_Kd absent.png\n";
    std::ofstream(folder / "tile.obj") << "mtllib tile.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl tile\nf 1/1 2/2 3/3 4/4\n";
    const std::string tile = (folder / "tile.obj").string();
    // Loaded before either rendering, so its once-only messages stay out of the comparison.
    for (const std::string& path : {std::string("assets/models/house.obj"), std::string("assets/models/table.gltf"),
             std::string("assets/models/table.glb"), tile, std::string("assets/models/none.obj")})
        stdoutOf([&] { c3::loadModel(path); });

    auto model = [](const std::string& path) {
        auto m = std::make_shared<c3::Model>();
        m->path = path;
        return m;
    };
    const Build build = [&](Canvas3D& canvas) {
        auto house = model("assets/models/house.obj");
        auto tinted = preset(5);
        canvas.world.scene.add(makeObject(house, image(kChecker), at(-3, 0, 0, {1, 1, 1}, {10, 30, 0})));
        canvas.world.scene.add(makeObject(house, nullptr, at(-0.5f, 0, -1, {1, 1.3f, 1}, {0, -20, 0})));
        canvas.world.scene.add(makeObject(model("assets/models/table.gltf"), tinted, at(2, 1, 0, {1.5f, 1.5f, 1.5f}, {30, 20, 0})));
        canvas.world.scene.add(makeObject(model("assets/models/table.glb"), preset(6), at(2, -1.5f, 0, {1, -1, 1})));
        canvas.world.scene.add(makeObject(sphere(12), image(kChecker), at(0, 2.2f, 0, {0.5f, 0.5f, 0.5f})));
        canvas.world.scene.add(makeObject(model(tile), nullptr, at(0, -2, 1, {0.8f, 0.8f, 0.8f})));
        canvas.world.scene.add(makeObject(model("assets/models/none.obj"), preset(2), at(0, 0, 0)));
        canvas.world.scene.add(makeObject(model("assets/models/house.obj"), preset(1), at(0, 0, 30)));  // behind
        canvas.world.camera = camera({0, 0, 9}, 0, 0);
    };
    const Change turn = [](Canvas3D& canvas, int frame) {
        canvas.world.camera.yaw = 12.f * static_cast<float>(frame);
        canvas.world.scene.objects[0].transform.rotation.y += 25;
    };
    const Canvas3D::FrameStats stats = expectSame(build, turn, 3);
    EXPECT_GE(stats.culled, 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// ===========================================================================
// Materials, fog, sky, more shapes, arrays, billboards and particles: each
// drawn both ways, between frames of the 2D layer like any other scene.

// A folder of its own for files a case writes, removed with it.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / ("brasslark-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// An image whose colour runs from `base` at the bottom-left to a paler tone
// at the top-right, with a dark square near its top-left corner, so that a
// turned, mirrored or misplaced image shows.
std::string writeImage(const TempFolder& folder, const std::string& name, unsigned width, unsigned height,
    sf::Color base, sf::Uint8 alpha = 255)
{
    sf::Image image;
    image.create(width, height);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const unsigned lift = 120 * (x + (height - 1 - y)) / (width + height);
            sf::Color c(static_cast<sf::Uint8>(std::min(255u, base.r + lift)), static_cast<sf::Uint8>(std::min(255u, base.g + lift)),
                static_cast<sf::Uint8>(std::min(255u, base.b + lift)), alpha);
            if (x < width / 4 && y < height / 4)
                c = sf::Color(20, 20, 20, alpha);
            image.setPixel(x, y, c);
        }
    const std::string path = folder.file(name);
    EXPECT_TRUE(image.saveToFile(path));
    return path;
}

std::shared_ptr<c3::Texture> surface(int p, const std::function<void(c3::Texture&)>& set)
{
    auto t = preset(p);
    set(*t);
    return t;
}

template <class MeshType>
std::shared_ptr<MeshType> mesh(int resolution)
{
    auto m = std::make_shared<MeshType>();
    m->resolution = resolution;
    return m;
}

TEST_F(Equivalence, MaterialsSwitchesAndGlowsObjectByObject)
{
    // A model whose file gives highlights and a glow to one of its two parts.
    const TempFolder folder("materials");
    std::ofstream(folder.file("lamp.mtl")) << "newmtl bulb\nKd 0.9 0.8 0.3\nKs 0.2 0.3 0.9\nNs 200\nKe 0.5 0.4 0.1\n"
                                              "newmtl shade\nKd 0.3 0.5 0.7\nKs 1 1 1\nNs 12\n";
    std::ofstream(folder.file("lamp.obj")) << "mtllib lamp.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 -1 1\nv 0 1 1\n"
                                              "vn 0 0 1\nusemtl bulb\nf 1//1 2//1 3//1 4//1\nusemtl shade\nf 2//1 5//1 6//1 3//1\n";
    const std::string lamp = folder.file("lamp.obj");
    stdoutOf([&] { c3::loadModel(lamp); });

    const Build build = [&](Canvas3D& canvas) {
        auto add = [&](std::shared_ptr<c3::Mesh> m, std::shared_ptr<c3::Texture> t, c3::Transform where) {
            canvas.world.scene.add(makeObject(std::move(m), std::move(t), where));
        };
        auto model = std::make_shared<c3::Model>();
        model->path = lamp;
        auto house = std::make_shared<c3::Model>();
        house->path = "assets/models/house.obj";
        add(std::make_shared<c3::Cube>(), surface(0, [](c3::Texture& t) { t.specular = {0, 0, 0, 1}; t.shininess = 0; }),
            at(-4, 1.5f, 0, {0.8f, 0.8f, 0.8f}, {20, 30, 0}));
        add(sphere(24), surface(2, [](c3::Texture& t) { t.specular = {1, 0.9f, 0.7f, 1}; t.shininess = 110; }), at(-2, 1.5f, 0));
        add(std::make_shared<c3::Cube>(), surface(3, [](c3::Texture& t) { t.emissive = {0.6f, 0.2f, 0.1f, 1}; }),
            at(0, 1.5f, 0, {0.7f, 0.7f, 0.7f}, {10, 40, 0}));
        // The same glow again: nothing to set between the two.
        add(sphere(12), surface(4, [](c3::Texture& t) { t.emissive = {0.6f, 0.2f, 0.1f, 1}; }), at(1.6f, 1.5f, 0, {0.6f, 0.6f, 0.6f}));
        // Glowing out of view, then a plain object in view: the glow must not carry over.
        add(std::make_shared<c3::Cube>(), surface(6, [](c3::Texture& t) { t.emissive = {0, 0.8f, 0, 1}; }), at(0, 0, 40));
        add(sphere(16), preset(0), at(3.4f, 1.5f, 0, {0.7f, 0.7f, 0.7f}));
        add(sphere(16), surface(6, [](c3::Texture& t) {
            t.setTexture(kChecker, 0);
            t.lit = false;
        }), at(-4, -1, 0));
        // Seen from below: a plane's back, and a cone cut open by the near faces of a cylinder.
        add(mesh<c3::Plane>(3), surface(4, [](c3::Texture& t) { t.twoSided = true; }), at(-1.8f, -1, 0, {0.9f, 1, 0.9f}, {-70, 0, 0}));
        add(mesh<c3::Cone>(10), surface(2, [](c3::Texture& t) { t.twoSided = true; t.setTexture(kChecker, 0); }),
            at(0.2f, -1, 0, {0.7f, 0.7f, 0.7f}, {200, 0, 0}));
        // Squashed spheres, renormalised and not.
        add(sphere(20), surface(0, [](c3::Texture& t) { t.normalize = true; }), at(2, -1, 0, {1.5f, 0.3f, 0.6f}));
        add(sphere(20), preset(0), at(4, -1, 0, {1.5f, 0.3f, 0.6f}));
        // The file's material, asked for and not, and a file that gives zeros.
        add(model, surface(6, [](c3::Texture& t) { t.useFileMaterial = true; }), at(-3, -3.2f, 0, {0.8f, 0.8f, 0.8f}, {0, 30, 0}));
        add(model, preset(6), at(-0.5f, -3.2f, 0, {0.8f, 0.8f, 0.8f}, {0, 30, 0}));
        add(house, surface(6, [](c3::Texture& t) { t.useFileMaterial = true; }), at(2.5f, -3.2f, 0, {0.7f, 0.7f, 0.7f}, {0, -20, 0}));
        // Shininess GL would refuse, and a glow with highlights on the last object.
        add(sphere(10), surface(5, [](c3::Texture& t) { t.shininess = 500; }), at(4.5f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        add(sphere(10), surface(3, [](c3::Texture& t) { t.shininess = std::numeric_limits<float>::quiet_NaN(); }),
            at(3.2f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        add(std::make_shared<c3::Cube>(), surface(1, [](c3::Texture& t) {
            t.emissive = {0.2f, 0.2f, 0.5f, 1};
            t.specular = {0.5f, 0, 0, 1};
            t.shininess = 5;
        }), at(-4.5f, 3.5f, 0, {0.5f, 0.5f, 0.5f}));
        canvas.world.camera = camera({0, 0, 11}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        switch (frame) {
        case 0:
            // What a game's own GL calls may have left: the stream keeps it
            // until an object sets its own.
            glEnable(GL_NORMALIZE);
            glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
            {
                const GLfloat glow[4] = {0.1f, 0.1f, 0.3f, 1};
                glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, glow);
            }
            break;
        case 1:
            for (c3::Object& o : objects)
                if (o.texture) {
                    o.texture->lit = !o.texture->lit;
                    o.texture->twoSided = !o.texture->twoSided;
                }
            break;
        case 2:
            // The last object plain, a glowing one out of view before it.
            canvas.world.scene.add(makeObject(std::make_shared<c3::Cube>(), surface(2, [](c3::Texture& t) { t.emissive = {1, 1, 1, 1}; }),
                at(0, 0, 50)));
            canvas.world.scene.add(makeObject(sphere(8), preset(4), at(0, 3.5f, 0, {0.5f, 0.5f, 0.5f})));
            break;
        default: break;
        }
    };
    const Canvas3D::FrameStats stats = expectSame(build, change, 4);
    EXPECT_GE(stats.culled, 2);
}

TEST_F(Equivalence, FogOfEveryModeAndSkiesOfSixFacesOrACross)
{
    const TempFolder folder("sky");
    const sf::Color colours[6] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};
    std::string faces[6];
    const char* names[6] = {"left", "right", "top", "bottom", "front", "back"};
    for (int f = 0; f < 6; ++f)
        faces[f] = writeImage(folder, std::string(names[f]) + ".png", 32, 32, colours[f]);
    const std::string cross = writeImage(folder, "cross.png", 64, 48, sf::Color(90, 60, 30));
    const std::string crooked = writeImage(folder, "crooked.png", 60, 48, sf::Color(90, 60, 30));
    const Build build = [&](Canvas3D& canvas) {
        c3::Sky& sky = canvas.world.sky;
        sky.left = faces[0];
        sky.right = faces[1];
        sky.top = faces[2];
        sky.bottom = faces[3];
        sky.front = faces[4];
        sky.back = faces[5];
        auto ground = std::make_shared<c3::Plane>();
        ground->tileU = ground->tileV = 6;
        canvas.world.scene.add(makeObject(ground, image(kChecker), at(0, -1.5f, -20, {30, 1, 30})));
        for (int i = 0; i < 6; ++i)
            canvas.world.scene.add(makeObject(i % 2 ? std::shared_ptr<c3::Mesh>(sphere(16)) : std::make_shared<c3::Cube>(),
                preset(i), at(static_cast<float>(i % 3) * 3 - 3, 0, -4.f - 7.f * static_cast<float>(i))));
        canvas.world.fog.mode = c3::FogMode::Linear;
        canvas.world.fog.color = {0.6f, 0.7f, 0.8f, 1};
        canvas.world.fog.start = 5;
        canvas.world.fog.end = 40;
        canvas.world.camera = camera({0, 1, 6}, 8, 10, 5);
    };
    const Change change = [&](Canvas3D& canvas, int frame) {
        c3::World& world = canvas.world;
        switch (frame) {
        case 1:
            world.fog.mode = c3::FogMode::Exponential;
            world.fog.density = 0.06f;
            world.sky.fogged = true;
            world.camera.yaw = 140;
            world.camera.pitch = -35;
            break;
        case 2:
            world.fog.mode = c3::FogMode::Exponential2;
            world.sky.cross = cross;
            world.sky.fogHeight = 0.8f;
            world.camera.pitch = 60;
            break;
        case 3:
            // The fog off; a lit sky with a face that cannot be loaded.
            world.fog.mode = c3::FogMode::Off;
            world.sky.cross.clear();
            world.sky.lit = true;
            world.sky.front = folder.file("missing.png");
            world.sky.color = {0.8f, 0.9f, 1, 1};
            world.camera.yaw = 0;
            world.camera.pitch = 0;
            break;
        case 4:
            // A cross of the wrong shape, fog with settings GL would refuse.
            world.sky.cross = crooked;
            world.fog.mode = c3::FogMode::Linear;
            world.fog.start = 50;
            world.fog.end = 10;
            world.fog.density = -1;
            break;
        case 5:
            world.sky = c3::Sky();
            world.fog.mode = static_cast<c3::FogMode>(9);
            world.camera.fov = 190;
            break;
        default: break;
        }
    };
    expectSame(build, change, 6);
}

TEST_F(Equivalence, PlanesCylindersAndConesAtEveryResolution)
{
    const Build build = [](Canvas3D& canvas) {
        const int resolutions[] = {-1, 0, 1, 2, 3, 4, 7, 32, 100000};
        for (int i = 0; i < 9; ++i) {
            const float x = static_cast<float>(i) * 1.4f - 5.6f;
            const int n = resolutions[i];
            auto cylinder = mesh<c3::Cylinder>(n);
            auto cone = mesh<c3::Cone>(n);
            auto flat = mesh<c3::Plane>(std::min(n, 40));
            flat->tileU = 0.5f * static_cast<float>(i);
            flat->tileV = 2;
            canvas.world.scene.add(makeObject(cylinder, i % 2 ? image(kChecker) : preset(i), at(x, 2, 0, {0.5f, 0.8f, 0.5f}, {25, 15.f * static_cast<float>(i), 0})));
            canvas.world.scene.add(makeObject(cone, i % 2 ? preset(i) : image(kChecker), at(x, 0, 0, {0.5f, 0.8f, 0.5f}, {-20, 0, 10})));
            canvas.world.scene.add(makeObject(flat, i % 3 ? image(kChecker) : nullptr, at(x, -2, 0, {0.6f, 1, 0.6f}, {60, 0, 0})));
        }
        // Shared meshes, one culled; a textured plane last, whose last texture coordinate stays current.
        auto shared = mesh<c3::Cylinder>(12);
        canvas.world.scene.add(makeObject(shared, preset(3), at(0, 0, 30)));
        canvas.world.scene.add(makeObject(shared, preset(4), at(6.5f, 0, 0, {0.3f, 1.5f, 0.3f})));
        auto last = mesh<c3::Plane>(5);
        last->tileU = 3;
        last->tileV = 1.5f;
        canvas.world.scene.add(makeObject(last, image(kChecker), at(0, -3.5f, 0, {6, 1, 1}, {90, 0, 0})));
        canvas.world.camera = camera({0, 0, 12}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        if (frame == 1) {
            for (c3::Object& o : canvas.world.scene.objects)
                if (auto flat = std::dynamic_pointer_cast<c3::Plane>(o.mesh))
                    flat->tileU += 0.25f;
            // A sphere last: it takes the texture coordinate the plane before it left.
            canvas.world.scene.add(makeObject(sphere(9), image(kChecker), at(5.5f, 3, 0, {0.4f, 0.4f, 0.4f})));
        }
    };
    const Canvas3D::FrameStats stats = expectSame(build, change, 3);
    EXPECT_GE(stats.culled, 1);
}

std::shared_ptr<c3::ArrayMesh> terrain(int n, bool normals, bool texCoords, bool indexed)
{
    auto m = std::make_shared<c3::ArrayMesh>();
    auto height = [](int i, int j) { return 0.3f * std::sin(0.9f * static_cast<float>(i)) * std::cos(0.7f * static_cast<float>(j)); };
    std::vector<v3f> grid;
    std::vector<v2f> st;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            grid.push_back({static_cast<float>(j) / static_cast<float>(n) * 2 - 1, height(i, j), static_cast<float>(i) / static_cast<float>(n) * 2 - 1});
            st.push_back({static_cast<float>(j) / static_cast<float>(n), static_cast<float>(n - i) / static_cast<float>(n)});
        }
    std::vector<std::uint32_t> triangles;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::uint32_t a = static_cast<std::uint32_t>(i * (n + 1) + j), b = a + 1,
                                c = a + static_cast<std::uint32_t>(n + 1), d = c + 1;
            triangles.insert(triangles.end(), {c, d, b, c, b, a});
        }
    if (indexed) {
        m->positions = grid;
        m->indices = triangles;
        if (texCoords)
            m->texCoords = st;
        if (normals)
            m->normals.assign(grid.size(), v3f{0, 1, 0});
    } else {
        for (std::uint32_t k : triangles) {
            m->positions.push_back(grid[k]);
            if (texCoords)
                m->texCoords.push_back(st[k]);
            if (normals)
                m->normals.push_back(v3f{0.f, 0.8f, 0.6f});
        }
    }
    return m;
}

TEST_F(Equivalence, ArrayMeshesChangingAndRefused)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(terrain(12, false, true, true), image(kChecker), at(-3, 0.5f, 0, {1.3f, 1.3f, 1.3f}, {40, 10, 0})));
        canvas.world.scene.add(makeObject(terrain(8, true, false, true), preset(2), at(0, 0.5f, 0, {1.2f, 1.2f, 1.2f}, {50, -10, 0})));
        canvas.world.scene.add(makeObject(terrain(6, true, true, false), preset(6), at(3, 0.5f, 0, {1.2f, 1.2f, 1.2f}, {30, 0, 20})));
        // One mesh shown by two objects, one of them out of view.
        auto shared = terrain(4, false, false, false);
        canvas.world.scene.add(makeObject(shared, preset(4), at(-3, -2.2f, 0, {1, 1, 1}, {60, 0, 0})));
        canvas.world.scene.add(makeObject(shared, preset(4), at(0, 0, 40)));
        // Refused: an index past the vertices, a NaN, lengths that differ, a triangle short.
        auto past = terrain(3, true, true, true);
        past->indices[5] = 400;
        auto notANumber = terrain(3, false, false, true);
        notANumber->positions[2].y = std::numeric_limits<float>::quiet_NaN();
        auto lengths = terrain(3, true, true, true);
        lengths->texCoords.pop_back();
        auto shortOne = terrain(3, false, false, false);
        shortOne->positions.pop_back();
        for (auto& bad : {past, notANumber, lengths, shortOne})
            canvas.world.scene.add(makeObject(bad, preset(3), at(0, -2.2f, 0)));
        canvas.world.scene.add(makeObject(std::make_shared<c3::ArrayMesh>(), preset(3), at(0, 0, 0)));   // empty: nothing, silently
        canvas.world.camera = camera({0, 0, 8}, 0, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        auto arrays = [&](std::size_t i) { return std::static_pointer_cast<c3::ArrayMesh>(objects[i].mesh); };
        switch (frame) {
        case 1:
            // Moved and marked; moved and not marked (kept as it was taken).
            for (v3f& p : arrays(0)->positions)
                p.y *= -2;
            arrays(0)->changed();
            for (v3f& p : arrays(1)->positions)
                p.y += 0.5f;
            // The refused one mended.
            arrays(5)->indices[5] = 1;
            arrays(5)->changed();
            break;
        case 2:
            // Grown and given normals; broken again.
            *arrays(2) = *terrain(9, true, true, false);
            arrays(2)->changed();
            arrays(5)->indices[0] = 99;
            arrays(5)->changed();
            arrays(1)->changed();
            break;
        default: break;
        }
    };
    expectSame(build, change, 4);
}

TEST_F(Equivalence, ArraysBeyondTheBudgetAreStreamed)
{
    const Build build = [](Canvas3D& canvas) {
        canvas.world.scene.add(makeObject(terrain(120, false, true, true), image(kChecker), at(0, 0, 0, {2, 2, 2}, {50, 20, 0})));
        canvas.world.camera = camera({0, 0, 6}, 0, 0);
    };
    expectSame(build, nullptr, 2, 64u << 10);
    EXPECT_LE(retainedBytes, 64u << 10);
}

TEST_F(Equivalence, BillboardsAndParticlesOverTheScene)
{
    const TempFolder folder("sprites");
    const std::string smoke = writeImage(folder, "smoke.png", 16, 16, sf::Color(120, 120, 120), 140);
    const std::string spark = writeImage(folder, "spark.png", 16, 16, sf::Color(220, 150, 40));
    const Build build = [&](Canvas3D& canvas) {
        c3::Scene& scene = canvas.world.scene;
        scene.add(makeObject(std::make_shared<c3::Cube>(), preset(0), at(0, -1.5f, 0, {5, 0.3f, 3})));
        scene.add(makeObject(sphere(16), preset(3), at(1.5f, 0, 0.5f)));
        c3::Emitter fire;
        fire.shape = c3::EmitterShape::Box;
        fire.position = {-1.5f, -1, 0};
        fire.extent = {0.4f, 0.1f, 0.4f};
        fire.rate = 120;
        fire.lifetime = 1.2f;
        fire.velocity = {0, 2, 0};
        fire.spread = 25;
        fire.startColor = {1, 0.8f, 0.3f, 1};
        fire.endColor = {0.8f, 0.1f, 0, 0};
        fire.startSize = 0.35f;
        fire.endSize = 0.1f;
        fire.image = spark;
        fire.blending = c3::Blending::Additive;
        scene.emitters.push_back(fire);
        c3::Emitter puff = fire;
        puff.name = "puff";
        puff.shape = c3::EmitterShape::Sphere;
        puff.position = {0.5f, 0, 1.5f};
        puff.extent = {0.5f, 0, 0};
        puff.rate = 60;
        puff.lifetime = 2;
        puff.velocity = {0.3f, 0.8f, 0};
        puff.gravity = {0, -0.3f, 0};
        puff.startColor = {0.7f, 0.7f, 0.75f, 0.8f};
        puff.endColor = {0.3f, 0.3f, 0.3f, 0};
        puff.startSize = 0.3f;
        puff.endSize = 1.1f;
        puff.image = smoke;
        puff.blending = c3::Blending::Alpha;
        scene.emitters.push_back(puff);
        c3::Emitter plain = puff;   // no image; out of view behind the camera
        plain.image.clear();
        plain.position = {0, 0, 30};
        scene.emitters.push_back(plain);
        c3::Emitter point = fire;   // a point with a missing image, full at once
        point.shape = c3::EmitterShape::Point;
        point.position = {2.5f, -1, -1};
        point.maxParticles = 15;
        point.image = folder.file("missing.png");
        scene.emitters.push_back(point);
        c3::Billboard board;
        board.position = {-0.5f, 0.8f, -1};
        board.width = 2.5f;
        board.height = 1.5f;
        board.color = {1, 1, 1, 0.7f};
        board.image = smoke;
        scene.billboards.push_back(board);
        board.position = {1, 0.5f, 2};
        board.width = board.height = 0.8f;
        board.blending = c3::Blending::Additive;
        board.image = spark;
        scene.billboards.push_back(board);
        board.image.clear();
        board.position = {-3, 0, -0.5f};
        board.color = {0.2f, 0.9f, 0.3f, 0.6f};
        board.blending = c3::Blending::Alpha;
        scene.billboards.push_back(board);
        for (int step = 0; step < 50; ++step)
            scene.stepEmitters(0.016f);
        canvas.world.camera = camera({0, 0.5f, 7}, 5, 0);
    };
    const Change change = [](Canvas3D& canvas, int frame) {
        c3::World& world = canvas.world;
        for (int step = 0; step < 3; ++step)
            world.scene.stepEmitters(0.016f);
        if (frame == 1) {
            world.fog.mode = c3::FogMode::Exponential;
            world.fog.density = 0.15f;
            world.fog.color = {0.5f, 0.6f, 0.7f, 1};
            world.camera.yaw = 25;
        }
        if (frame == 2) {
            world.scene.billboards[0].visible = false;
            world.scene.emitters[0].visible = false;
            world.camera.yaw = -30;
            world.camera.roll = 15;
        }
    };
    expectSame(build, change, 4);
}

TEST_F(Equivalence, AnimatedModelsPosedFadingAndOutOfView)
{
    // Loaded before either rendering, so their once-only messages stay out of the comparison.
    for (const char* path : {"assets/models/walker.gltf", "assets/models/beacon.glb"})
        stdoutOf([&] { c3::loadModel(path); });
    auto model = [](const std::string& path) {
        auto m = std::make_shared<c3::Model>();
        m->path = path;
        return m;
    };
    const Build build = [&](Canvas3D& canvas) {
        auto walker = model("assets/models/walker.gltf");
        c3::Scene& scene = canvas.world.scene;
        scene.add(makeObject(walker, preset(6), at(-2, 0, 0)));
        scene.objects.back().animation.play("walk");
        scene.add(makeObject(walker, nullptr, at(0, 0, 0, {1, 1, 1}, {0, 30, 0})));
        scene.objects.back().animation.play("wave", 1.5f);
        scene.add(makeObject(walker, image(kChecker), at(2, 0, 0, {1.2f, 0.8f, 1})));  // still: the shared rest pose
        scene.add(makeObject(model("assets/models/beacon.glb"), nullptr, at(0, 1.6f, -1)));
        scene.objects.back().animation.play("pulse");
        // Half out of the left edge, then wholly out of view: only its last vertex is posed.
        scene.add(makeObject(walker, preset(4), at(-4.2f, 0, 0)));
        scene.objects.back().animation.play("wave");
        // Last, behind the camera: GL keeps the normal of its last vertex, the head turned by a step.
        scene.add(makeObject(walker, preset(2), at(0, 0, 40)));
        scene.objects.back().animation.play("wave", 0.7f);
        scene.objects.back().animation.seek(0.4);
        canvas.world.camera = camera({0, 0.5f, 6}, 5, 0);
    };
    const Change play = [](Canvas3D& canvas, int frame) {
        std::vector<c3::Object>& objects = canvas.world.scene.objects;
        if (frame == 1) {
            objects[0].animation.crossFade("wave", 0.1f);
            objects[2].animation.play("walk");
        }
        if (frame == 3)
            objects[1].animation.pause();
        // Three steps a frame.
        for (int step = 0; step < 3; ++step)
            canvas.update();
    };
    const Canvas3D::FrameStats stats = expectSame(build, play, 5);
    EXPECT_GE(stats.culled, 1);
    EXPECT_GE(stats.drawn, 5);
}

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
        const std::uint64_t before = canvas.internals().retained.placements().linksApplied;
        canvas.apply(Engine::window, kWidth, kHeight, false);
        const std::uint64_t links = canvas.internals().retained.placements().linksApplied - before;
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

// ===========================================================================
// GL storage of the shapes

class Storage : public testing::Test {
protected:
    void SetUp() override
    {
        window.create(sf::VideoMode(64, 64), "retained storage", sf::Style::Titlebar, sf::ContextSettings(24, 8, 0, 4, 5));
        ASSERT_TRUE(window.setActive(true));
    }
    sf::RenderWindow window;
};

TEST_F(Storage, CyclingThroughResolutionsStaysWithinTheBudget)
{
    RetainedGeometry geometry;
    geometry.budgetBytes = 512u << 10;
    std::size_t most = 0;
    for (int round = 0; round < 3; ++round)
        for (int n = 1; n <= 60; ++n) {
            geometry.beginPass();
            EXPECT_TRUE(geometry.draw(shapes::sphere(n), false)) << n;
            geometry.endPass();
            most = std::max(most, geometry.storedBytes());
        }
    EXPECT_LE(most, geometry.budgetBytes);
    EXPECT_LT(geometry.storedShapes(), 60u);

    // One sphere alone beyond the budget is refused (the renderer then
    // streams it); shapes drawn in the same pass are never evicted under it.
    geometry.beginPass();
    EXPECT_FALSE(geometry.draw(shapes::sphere(200), false));
    EXPECT_TRUE(geometry.draw(shapes::sphere(50), false));
    EXPECT_TRUE(geometry.draw(shapes::sphere(51), false));
    geometry.endPass();
    EXPECT_LE(geometry.storedBytes(), geometry.budgetBytes);
}

// What the driver frees every frame stays in the process once a renderer
// exists: blocks of the sizes llvmpipe bins a frame in come from the heap,
// not from mappings of their own that freeing hands back to the kernel (and
// the next frame faults in again), and freeing one leaves the heap its size.
TEST_F(Storage, DriverMemoryStaysInTheProcess)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "glibc's own allocator only";
#else
    RetainedGeometry geometry;
    RetainedRenderer renderer(geometry);
    for (std::size_t mib : {1u, 4u, 16u}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const struct mallinfo2 before = mallinfo2();
        void* block = std::malloc(mib << 20);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, mib << 20);
        const struct mallinfo2 during = mallinfo2();
        std::free(block);
        const struct mallinfo2 after = mallinfo2();
        EXPECT_EQ(during.hblks, before.hblks) << "mapped on its own";
        EXPECT_GE(after.arena, during.arena) << "the heap shrank";
    }
#endif
}

TEST_F(Storage, SteadyFramesAllocateNothing)
{
    if (allocationCount() < 0)
        GTEST_SKIP() << "allocations are not counted in this build";
    Canvas3D canvas;
    for (int i = 0; i < 120; ++i) {
        const bool box = i % 2;
        std::shared_ptr<c3::Mesh> mesh = box ? std::shared_ptr<c3::Mesh>(std::make_shared<c3::Cube>()) : sphere(6 + i % 5);
        canvas.world.scene.add(makeObject(mesh, box ? image(kChecker) : preset(i % 7),
            at(static_cast<float>(i % 12) * 3 - 18, 0, static_cast<float>(i / 12) * 3 - 15)));
    }
    canvas.world.camera = camera({0, 5, 0}, 20, 0);
    for (int frame = 0; frame < 3; ++frame)
        canvas.apply(window, 64, 64, false);
    ASSERT_GT(canvas.stats.culled, 0);
    ASSERT_GT(canvas.stats.drawn, 0);
    const long before = allocationCount();
    for (int frame = 0; frame < 5; ++frame) {
        for (c3::Object& object : canvas.world.scene.objects)
            object.transform.rotation.y += 1;
        canvas.apply(window, 64, 64, false);
    }
    EXPECT_EQ(allocationCount() - before, 0);
}

TEST_F(Storage, PosedVerticesAreWrittenOverInPlace)
{
    const auto model = c3::loadModel("assets/models/walker.gltf");
    ASSERT_TRUE(model && model->rig);
    c3::Object object;
    object.animation.play("walk");
    RetainedGeometry geometry;
    const std::size_t partBytes = shapes::storageBytes(shapes::modelPart(model->parts[0]));
    for (int frame = 0; frame < 4; ++frame) {
        object.animation.advance(0.1f, *model);
        c3::AnimationPose& pose = anim::placeNodes(object.animation, *model);
        anim::poseVertices(pose, 0);
        const shapes::Shape shape = shapes::posedPart(model->parts[0], pose.parts[0]);
        geometry.beginPass();
        ASSERT_TRUE(geometry.draw(shape, false));
        // The array buffer bound now holds this pose, vertex for vertex.
        GLint buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        std::vector<c3::ModelVertex> stored(pose.parts[0].vertices.size());
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(stored.size() * sizeof(c3::ModelVertex)), stored.data());
        geometry.endPass();
        EXPECT_NE(buffer, 0);
        EXPECT_EQ(std::memcmp(stored.data(), pose.parts[0].vertices.data(), stored.size() * sizeof(c3::ModelVertex)), 0)
            << "frame " << frame;
        EXPECT_EQ(geometry.storedShapes(), 1u) << "one buffer, written over";
        EXPECT_EQ(geometry.storedBytes(), partBytes);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Storage, SteadyAnimatedFramesAllocateNothing)
{
    if (allocationCount() < 0)
        GTEST_SKIP() << "allocations are not counted in this build";
    Canvas3D canvas;
    auto walker = std::make_shared<c3::Model>();
    walker->path = "assets/models/walker.gltf";
    auto beacon = std::make_shared<c3::Model>();
    beacon->path = "assets/models/beacon.glb";
    for (int i = 0; i < 12; ++i) {
        canvas.world.scene.add(makeObject(i % 3 ? std::shared_ptr<c3::Mesh>(walker) : beacon, preset(i % 7),
            at(static_cast<float>(i % 4) * 3 - 6, 0, static_cast<float>(i / 4) * -3)));
        canvas.world.scene.objects.back().animation.play(i % 3 ? (i % 2 ? "walk" : "wave") : "pulse");
    }
    canvas.world.scene.objects[4].animation.crossFade("wave", 100);  // fading all along
    canvas.world.camera = camera({0, 1, 4}, 5, 0);
    for (int frame = 0; frame < 3; ++frame) {
        canvas.update();
        canvas.apply(window, 64, 64, false);
    }
    ASSERT_GT(canvas.stats.culled, 0);
    ASSERT_GT(canvas.stats.drawn, 0);
    const long before = allocationCount();
    for (int frame = 0; frame < 5; ++frame) {
        canvas.update();
        canvas.apply(window, 64, 64, false);
    }
    EXPECT_EQ(allocationCount() - before, 0);
}

TEST_F(Storage, AHundredThousandObjectsDrawWithoutGrowth)
{
    Canvas3D canvas;
    auto box = std::make_shared<c3::Cube>();
    auto ball = sphere(6);
    auto checker = image(kChecker);
    for (int i = 0; i < 100000; ++i) {
        const float x = static_cast<float>(i % 316) * 3 - 474;
        const float z = static_cast<float>(i / 316) * 3 - 474;
        canvas.world.scene.add(makeObject(i % 2 ? std::shared_ptr<c3::Mesh>(ball) : box, i % 3 ? checker : nullptr, at(x, 0, z)));
    }
    canvas.world.camera = camera({0, 8, 0}, 20, 0);
    for (int frame = 0; frame < 3; ++frame)
        canvas.apply(window, 64, 64, false);
    EXPECT_EQ(canvas.stats.drawn + canvas.stats.culled, 100000);
    EXPECT_GT(canvas.stats.culled, 50000);
    EXPECT_EQ(canvas.internals().geometry.storedShapes(), 1u);
    EXPECT_EQ(canvas.textures.size(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
