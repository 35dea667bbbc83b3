// What the retained renderer's comparisons share: a frame's pixels, console
// output and GL state read back (Snapshot), scenes built afresh for each
// canvas, and the Equivalence fixture that draws a scene both ways, through
// the engine's window with its 2D layer between frames as in the game, and
// expects the same of both.
#pragma once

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

// The engine's window, each canvas's apply call, the 2D layer and the pixel read-back use this one
// size. expectSame also divides pixel indices by the width to name a position.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
const char* const kChecker = "assets/images/check_uv_map.png";
const char* const kMissing = "assets/images/no_such_image.png";

// ---------------------------------------------------------------------------
// One frame's observable result

struct Snapshot {
    std::vector<std::uint8_t> pixels;  // RGBA, bottom row first
    std::vector<double> state;         // GL state the 3D layer leaves, flattened
    // Parallel to state: entry i here names value i there. expectSame relies on this when it
    // reports a difference.
    std::vector<std::string> stateNames;
    std::string console;
};

// Collects GL state as a flat list of doubles with a name for each. Every reading goes through
// push, so the two lists stay the same length. Integers, enums and flags fit a double exactly,
// which lets expectSame compare them without a tolerance.
class StateReader {
public:
    explicit StateReader(const Canvas3D& canvas) : canvas_(canvas) {}

    std::vector<double> values;
    std::vector<std::string> names;

    // GL writes as many values as pname has, whatever count says; count is how many of them are
    // recorded. The array holds 16 because a matrix is the largest state read here.
    void floats(const char* name, GLenum pname, int count)
    {
        GLfloat v[16] = {};
        glGetFloatv(pname, v);
        add(name, v, count);
    }
    // For states of a single value. A pname with more, such as the viewport, would write past v
    // and has to go through floats instead.
    void ints(const char* name, GLenum pname)
    {
        GLint v = 0;
        glGetIntegerv(pname, &v);
        push(name, v);
    }
    void enabled(const char* name, GLenum cap) { push(name, glIsEnabled(cap)); }
    // GL answers this query for one face at a time, so readState asks for front and back
    // separately.
    void material(const char* name, GLenum face, GLenum pname, int count)
    {
        GLfloat v[4] = {};
        glGetMaterialfv(face, pname, v);
        add(name, v, count);
    }
    // GL hands positions and spot directions back in eye space, as the modelview matrix placed
    // them when they were set. A light set under a different matrix therefore shows up here.
    void light(const std::string& name, GLenum light, GLenum pname, int count)
    {
        GLfloat v[4] = {};
        glGetLightfv(light, pname, v);
        add(name.c_str(), v, count);
    }
    // The address is kept as a number for comparison and is not followed. A double holds it
    // exactly up to 2 to the power 53.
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
        // -1 stands for no texture bound and -2 for one that is not in this canvas's cache.
        // Otherwise the cache index is recorded: if the bound name is that of textures[2], the
        // value is 2, whatever number GL gave the texture.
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
    // Gives each component an entry of its own, such as "light0 position[2]", so a failure names
    // the exact number that differs.
    void add(const char* name, const GLfloat* v, int count)
    {
        for (int i = 0; i < count; ++i)
            push(std::string(name) + "[" + std::to_string(i) + "]", v[i]);
    }
    // Held by reference, so the canvas must outlive the reader. The reader in readState lives for
    // that one call.
    const Canvas3D& canvas_;
};

// Takes the readings in a fixed order, so that value i means the same thing in any two snapshots.
// render calls it straight after the 3D layer has drawn, before SFML resets anything.
inline void readState(const Canvas3D& canvas, Snapshot& out)
{
    StateReader r(canvas);
    // Asked first, so that an error caused by one of the queries below is not taken for one left
    // by the drawing. glGetError also clears the flag it returns.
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
    // Stack depths reveal a push without its pop, or the reverse, even when the matrix or the
    // attributes on top happen to be equal.
    r.ints("projection depth", GL_PROJECTION_STACK_DEPTH);
    r.ints("attribute stack depth", GL_ATTRIB_STACK_DEPTH);
    r.ints("client attribute stack depth", GL_CLIENT_ATTRIB_STACK_DEPTH);
    {
        // The texture environment has a query of its own and cannot be read through glGetIntegerv,
        // hence the separate block.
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
    // GL guarantees at least eight lights, and their enum values follow one another from
    // GL_LIGHT0, so adding i selects the light.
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
    // A buffer left bound would make SFML's next client pointers count as offsets into that buffer
    // instead of addresses in memory.
    r.ints("array buffer", GL_ARRAY_BUFFER_BINDING);
    r.ints("element buffer", GL_ELEMENT_ARRAY_BUFFER_BINDING);
    // This is the buffer that was bound when glVertexPointer was last called. GL stores it with
    // the pointer, apart from the current array buffer above.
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

// Takes the pointers by value and moves them in. The texture may be null; deepCopy checks for that
// before copying one.
inline c3::Object makeObject(std::shared_ptr<c3::Mesh> mesh, std::shared_ptr<c3::Texture> texture, c3::Transform t = {})
{
    c3::Object o;
    o.mesh = std::move(mesh);
    o.texture = std::move(texture);
    o.transform = t;
    return o;
}

inline std::shared_ptr<c3::Sphere> sphere(int resolution)
{
    auto s = std::make_shared<c3::Sphere>();
    s->resolution = resolution;
    return s;
}

inline std::shared_ptr<c3::Texture> preset(int p)
{
    auto t = std::make_shared<c3::Texture>();
    t->setColor(p);
    return t;
}

inline std::shared_ptr<c3::Texture> image(const std::string& path)
{
    auto t = std::make_shared<c3::Texture>();
    t->setTexture(path, 0);
    return t;
}

inline c3::Transform at(float x, float y, float z, v3f scale = {1, 1, 1}, v3f rotation = {})
{
    c3::Transform t;
    t.position = {x, y, z};
    t.scale = scale;
    t.rotation = rotation;
    return t;
}

inline c3::Camera camera(v3f position, float pitch, float yaw, float roll = 0)
{
    c3::Camera c;
    c.position = position;
    c.pitch = pitch;
    c.yaw = yaw;
    c.roll = roll;
    return c;
}

// A copy of a scene with meshes and textures of its own.
inline c3::Scene deepCopy(const c3::Scene& scene)
{
    // Lights and objects are carried over. The camera and the clear colour belong to the world,
    // not the scene, and walkAt sets those itself.
    c3::Scene copy;
    copy.lights = scene.lights;
    for (const c3::Object& o : scene.objects) {
        // This first copies the object with its shared pointers, which the lines below then
        // replace. Cubes and spheres are copied through their concrete type, since copying through
        // the base would lose what the derived class holds.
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
    // The settings are static members of Engine and are filled in before start. A failed assertion
    // leaves SetUp early, and googletest then skips the test body but still runs TearDown.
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
        // The scene is kept aside and the engine's own world emptied, so the 3D content of a frame
        // comes from the canvas render makes. The hint text stays in the 2D layer.
        walkScene = deepCopy(Engine::c3d.world.scene);
        Engine::c3d.world.scene.clearAll();
        Engine::c2d.update();
    }
    // The 2D layer and the window are static and outlive the fixture object, so the hint text is
    // deleted here and the next case registers it afresh.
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
            // A w of 0 in the position makes the light directional, shining from +z. A cutoff of
            // 180 means no spot cone, and attenuation factors of 1, 0 and 0 mean no fading with
            // distance.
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
        // The raw GL calls above changed the bound texture and other states behind SFML's back.
        // This puts back what SFML expects before the 2D layer draws.
        Engine::window.resetGLStates();
        Engine::c2d.apply(Engine::window, kWidth, kHeight, false);
    }

    // One canvas draws all the frames, so from the second frame on the retained path can meet
    // geometry it stored earlier. The scene is built once, and change, if given, alters it before
    // each frame. Later frames start from the state the previous frame's 2D layer left.
    std::vector<Snapshot> render(bool immediate, const Build& build, const Change& change, int frames,
        std::size_t budget, Canvas3D::FrameStats* lastStats = nullptr)
    {
        Canvas3D canvas;
        canvas.immediateMode = immediate;
        // The budget is set before the scene is built, so it already holds for the first draw. The
        // default in expectSame, 64 shifted left by 20, is 67,108,864 bytes.
        canvasInternals(canvas).geometry.budgetBytes = budget;
        build(canvas);
        startingState();
        std::vector<Snapshot> shots(static_cast<std::size_t>(frames));
        for (int f = 0; f < frames; ++f) {
            Snapshot& shot = shots[static_cast<std::size_t>(f)];
            if (change)
                change(canvas, f);
            // Standard output is captured around the 3D drawing alone, so text from the 2D layer
            // or the read-back cannot get into the comparison.
            shot.console = stdoutOf([&] { canvas.apply(Engine::window, kWidth, kHeight, false); });
            // This has to come before the reset and the 2D layer, as both overwrite the state the
            // 3D layer left.
            readState(canvas, shot);
            Engine::window.resetGLStates();
            Engine::c2d.apply(Engine::window, kWidth, kHeight, false);
            // Read before display, since the contents of the back buffer are undefined after the
            // swap. The picture therefore holds both the 3D and the 2D layer.
            shot.pixels = canvas_pixels::read(kWidth, kHeight);
            Engine::window.display();
        }
        if (lastStats)
            *lastStats = canvas.stats;
        // Recorded for the retained run alone, so an immediate run does not replace an order
        // already kept.
        if (!immediate)
            lastOrder = canvasInternals(canvas).retained.order().order();
        retainedBytes = canvasInternals(canvas).geometry.storedBytes();
        return shots;
    }

    // Renders both ways and compares every frame. Returns the retained
    // renderer's statistics of the last frame.
    Canvas3D::FrameStats expectSame(const Build& build, const Change& change = nullptr, int frames = 2,
        std::size_t budget = 64u << 20)
    {
        // The immediate run goes first, so retainedBytes, which both runs write, ends up
        // describing the retained canvas.
        const std::vector<Snapshot> reference = render(true, build, change, frames, budget);
        Canvas3D::FrameStats stats;
        const std::vector<Snapshot> retained = render(false, build, change, frames, budget, &stats);
        for (int f = 0; f < frames; ++f) {
            const Snapshot& a = reference[static_cast<std::size_t>(f)];
            const Snapshot& b = retained[static_cast<std::size_t>(f)];
            EXPECT_EQ(a.console, b.console) << "frame " << f;
            // Counts whole pixels, four bytes at a time, and remembers the first that differs.
            // Rows start at the bottom: pixel 645 lies at x = 645 % 320 = 5 and y = 645 / 320 = 2,
            // the third row up.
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
            // A difference in length is reported above without stopping the test, so the loop ends
            // with the shorter list.
            for (std::size_t i = 0; i < a.state.size() && i < b.state.size(); ++i) {
                // Values must be exactly equal. NaN is unequal to itself in C++, so two NaNs are
                // accepted explicitly.
                const bool same = a.state[i] == b.state[i] || (std::isnan(a.state[i]) && std::isnan(b.state[i]));
                EXPECT_TRUE(same) << "frame " << f << ": " << a.stateNames[i] << " is " << b.state[i]
                                  << ", the immediate stream leaves " << a.state[i];
            }
        }
        return stats;
    }

    Build walkAt(const c3::Camera& pose)
    {
        // Copies the pose but refers to walkScene through this, so the result must not be called
        // after the fixture is gone. Each call makes a new deep copy, which keeps the two canvases
        // from sharing meshes or textures.
        return [this, pose](Canvas3D& canvas) {
            canvas.world.scene = deepCopy(walkScene);
            canvas.world.camera = pose;
            canvas.world.clearColor = {0.1f, 0.1f, 0.15f};
        };
    }

    Engine engine;
    c3::Scene walkScene;
    // The geometry store's size after the latest render, read while the canvas still exists.
    std::size_t retainedBytes = 0;
    std::vector<std::uint32_t> lastOrder;   // the retained pass's last order of draws
};

} // namespace retained_equivalence
