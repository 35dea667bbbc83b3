// Programmable looks against pixels worked out by hand: shaders on
// surfaces and the values they are given, failures said once with the
// surface drawn as without, files reloaded when they change, render
// targets shown on surfaces, shadow maps and full-screen passes; each in
// both renderers, and where views matter, in several views.
#include <brasslark/canvas3d.h>
#include <brasslark/log.h>
#include "canvas3d/canvas3d_internals.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/said_lines.h"
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/temp_folder.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// A small window of 4:3 whose middle is pixel (48, 36). The hand-worked pixel positions below
// depend on this size.
constexpr int kWidth = 96;
constexpr int kHeight = 72;

using canvas_pixels::near;
using canvas_pixels::text;

const char* const kRedFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Turns a colour part from 0 to 1 into the byte a pixel holds, rounded to nearest: 0.2 gives 51.
// Sums of light above 1 are clamped to 255, as the framebuffer does.
sf::Uint8 byte(double v)
{
    return static_cast<sf::Uint8>(std::lround(255 * std::clamp(v, 0.0, 1.0)));
}

// Wraps one colour expression in a whole fragment shader. The version line comes first because
// GLSL allows only blanks and comments before it.
std::string fragmentOf(const std::string& declarations, const std::string& colour)
{
    return "#version 120\n" + declarations + "\nvoid main() { gl_FragColor = " + colour + "; }\n";
}

void writeFile(const std::string& path, const std::string& text, int secondsLater = 0)
{
    {
        // The inner block closes the file before the time is set; a write flushed on closing would
        // otherwise replace the stamp with the current time.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Reloads go by the file's time: each rewrite is stamped later than the last.
    static auto stamp = std::filesystem::file_time_type::clock::now();
    // The stamp is kept between calls and moves on by at least a second with the default argument,
    // so two writes within one tick of the file system's clock still differ.
    stamp += std::chrono::seconds(1 + secondsLater);
    std::filesystem::last_write_time(path, stamp);
}

// An opaque surface without an image. It keeps the default lighting, so its colour is what the
// lights act on and not yet what a pixel shows.
std::shared_ptr<c3::Texture> surface(float r, float g, float b)
{
    auto t = std::make_shared<c3::Texture>();
    t->color = {r, g, b, 1};
    return t;
}

c3::Object object(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f at, v3f scale,
    std::shared_ptr<c3::Texture> t)
{
    c3::Object o;
    o.name = name;
    o.mesh = std::move(mesh);
    o.transform.position = at;
    o.transform.scale = scale;
    o.texture = std::move(t);
    return o;
}

// Yaw and pitch of 0 look along -z. The field of view keeps its default, which the sums further
// down take as 70 degrees: they use tan(35).
c3::Camera lookingAlongMinusZ(v3f at)
{
    c3::Camera c;
    c.position = at;
    c.pitch = 0;
    c.yaw = 0;
    return c;
}

// A window and a canvas whose world is a cube in the middle of the view,
// drawn by the renderer the case names.
class Shading : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp() keeps the test body from running, so no GL call is made without a
        // window.
        ASSERT_TRUE(window.open(kWidth, kHeight, "shaders"));
        canvas.immediateMode = GetParam();
        canvas.world.camera = lookingAlongMinusZ({0, 0, 4});
        canvas.world.clearColor = {0, 0, 0};
        // The cube reaches 1 unit each way, so its front is 3 units from the camera. At that
        // distance half the view's height is 3 * tan(35) = 2.1 units, and the cube covers about 17
        // pixels either side of the middle.
        canvas.world.scene.add(object("cube", std::make_shared<c3::Cube>(), {0, 0, 0}, {1, 1, 1}, surface(0.5f, 0.5f, 0.5f)));
    }
    void TearDown() override { window.close(); }

    // Relies on the cube being the first object in the scene; objects a test adds must come after
    // it.
    c3::Texture& cubeSurface() { return *canvas.world.scene.objects[0].texture; }
    // Two frames by default, because the clear colour takes effect from the second. Tests that
    // look only at an object's own pixels ask for one. The pixels stay as read until the next
    // call, so at() and middle() describe the last frame drawn here.
    void frames(int count = 2)
    {
        for (int i = 0; i < count; ++i)
            canvas.apply(kWidth, kHeight);
        pixels = canvas_pixels::read(kWidth, kHeight);
    }
    sf::Color at(int x, int y) const { return canvas_pixels::at(pixels, kWidth, x, y); }
    sf::Color middle() const { return at(kWidth / 2, kHeight / 2); }

    gl_window::Surface window;
    Canvas3D canvas;
    std::vector<std::uint8_t> pixels;
};

// Turns the parameter into a readable test name; shared by the two suites below that vary nothing
// but the renderer.
std::string rendererName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "Immediate" : "Retained";
}

// ---------------------------------------------------------------------------
// A shader on a surface and the values it is given

TEST_P(Shading, AConstantColourShaderPaintsTheSurfaceAndNothingElse)
{
    // An empty vertex source leaves that stage to the engine. The bytes follow from 255 times each
    // part: 63.75, 127.5 and 191.25 round to 64, 128 and 191.
    cubeSurface().shader = c3::Shader::fromSource("", fragmentOf("", "vec4(0.25, 0.5, 0.75, 1.0)"));
    frames();
    EXPECT_TRUE(near(middle(), sf::Color(64, 128, 191), 1)) << text(middle());
    EXPECT_TRUE(near(at(2, 2), sf::Color(0, 0, 0), 0)) << "the background stays clear: " << text(at(2, 2));
    // The fixed-function state is as a frame without shaders leaves it.
    GLint program = -1, unit = -1, framebuffer = -1;
    // The variables start at -1, which is none of the expected answers, so a query that wrote
    // nothing would fail the checks.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(unit, GL_TEXTURE0);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A row declares one uniform, turns it into a colour and sets it from C++, so the middle pixel
// shows whether the value arrived.
struct UniformCase {
    const char* name;
    const char* declaration;
    const char* colour;
    std::function<void(c3::Shader&)> set;
    sf::Color expected;
};

TEST_P(Shading, UniformsOfEveryKindReachTheShader)
{
    // The C++ side names row then column, GLSL column then row: at(1, 3) here is m[3][1] in the
    // shader. A matrix sent transposed would show no green.
    Mat4 m;
    m.at(1, 3) = 0.6f;   // the matrix's translation, read back as green
    // The values are chosen to come out apart from each other and from the grey cube: 0.4 gives
    // 102, 7 / 10 gives 178.5 and so 179, 0.6 gives 153.
    const UniformCase cases[] = {
        {"float", "uniform float f;", "vec4(f, 0.0, 0.0, 1.0)", [](c3::Shader& s) { s.set("f", 0.4f); },
            sf::Color(102, 0, 0)},
        {"int", "uniform int i;", "vec4(0.0, float(i) / 10.0, 0.0, 1.0)", [](c3::Shader& s) { s.set("i", 7); },
            sf::Color(0, 179, 0)},
        {"bool as int", "uniform bool b;", "b ? vec4(0.0, 0.0, 1.0, 1.0) : vec4(1.0)",
            [](c3::Shader& s) { s.set("b", 1); }, sf::Color(0, 0, 255)},
        {"vec3", "uniform vec3 v;", "vec4(v, 1.0)", [](c3::Shader& s) { s.set("v", v3f{0.2f, 0.4f, 0.6f}); },
            sf::Color(51, 102, 153)},
        {"vec4", "uniform vec4 v;", "v", [](c3::Shader& s) { s.set("v", v4f{0.8f, 0.6f, 0.4f, 1}); },
            sf::Color(204, 153, 102)},
        {"mat4", "uniform mat4 m;", "vec4(0.0, m[3][1], 0.0, 1.0)", [m](c3::Shader& s) { s.set("m", m); },
            sf::Color(0, 153, 0)},
    };
    for (const UniformCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto shader = c3::Shader::fromSource("", fragmentOf(c.declaration, c.colour));
        // The value is given before the shader has been drawn with, so set() must keep it until
        // there is a program to send it to.
        c.set(*shader);
        cubeSurface().shader = shader;
        frames();
        EXPECT_TRUE(near(middle(), c.expected, 1)) << text(middle());
    }
}

TEST_P(Shading, AChangedUniformShowsInTheNextFrame)
{
    auto shader = c3::Shader::fromSource("", fragmentOf("uniform vec3 tint;", "vec4(tint, 1.0)"));
    shader->set("tint", v3f{1, 0, 0});
    cubeSurface().shader = shader;
    // One frame here and one after the change: with more, a value that arrived a frame late would
    // go unnoticed.
    frames(1);
    EXPECT_TRUE(near(middle(), sf::Color(255, 0, 0), 1)) << text(middle());
    shader->set("tint", v3f{0, 0, 1});
    frames(1);
    EXPECT_TRUE(near(middle(), sf::Color(0, 0, 255), 1)) << text(middle());
    EXPECT_EQ(shader->uniforms.size(), 1u) << "set() replaces a value of the same name";
}

TEST_P(Shading, TheEngineGivesTimeCameraAndPlacement)
{
    // Chosen so that the three channels differ: 0.25 gives 64, 4 / 10 gives 102 and 0.5 gives 128.
    canvas.shaderTime = 0.25;
    canvas.world.scene.objects[0].transform.position = {0.5f, 0, 0};
    // The camera moves along with the cube, which keeps the cube in the middle of the view while
    // its x offset is no longer 0.
    canvas.world.camera.position = {0.5f, 0, 4};
    // Time in red, the camera's distance along z in green (4 / 10), the
    // object's offset along x in blue (bl_worldMatrix's translation).
    cubeSurface().shader = c3::Shader::fromSource("",
        fragmentOf("uniform float bl_time; uniform vec3 bl_cameraPosition; uniform mat4 bl_worldMatrix;",
            "vec4(bl_time, bl_cameraPosition.z / 10.0, bl_worldMatrix[3][0], 1.0)"));
    frames();
    EXPECT_TRUE(near(middle(), sf::Color(64, 102, 128), 1)) << text(middle());
    // Game time moves on with the steps.
    canvas.update();
    EXPECT_DOUBLE_EQ(canvas.shaderTime, 0.25 + canvas.stepSeconds);
}

TEST_P(Shading, ImagesAndTheSurfacesImageReachSamplers)
{
    TempFolder folder("shader-images");
    sf::Image plain;
    plain.create(4, 4, sf::Color(40, 200, 90));
    ASSERT_TRUE(plain.saveToFile(folder.file("green.png")));
    sf::Image own;
    own.create(4, 4, sf::Color(200, 100, 0));
    ASSERT_TRUE(own.saveToFile(folder.file("orange.png")));

    auto shader = c3::Shader::fromSource("", fragmentOf("uniform sampler2D pic;", "texture2D(pic, vec2(0.5))"));
    // A string given to a sampler is the path of an image. The picture is one flat colour, so
    // filtering and the exact coordinate do not matter.
    shader->set("pic", folder.file("green.png"));
    cubeSurface().shader = shader;
    frames();
    EXPECT_TRUE(near(middle(), sf::Color(40, 200, 90), 1)) << text(middle());

    // The engine's default fragment stage: the colour times the surface's image.
    cubeSurface().setImage(folder.file("orange.png"));
    // The expected colour is the image's (200, 100, 0) times this one, which halves green to 50.
    // No light is in the sum, so the default stage must not shade it.
    cubeSurface().color = {1, 0.5f, 1, 1};
    cubeSurface().shader = c3::Shader::fromSource("", "");
    frames();
    EXPECT_TRUE(near(middle(), sf::Color(200, 50, 0), 1)) << text(middle());
}

// ---------------------------------------------------------------------------
// Failures: said once, the surface drawn as if it had no shader

struct FailureCase {
    const char* name;
    // Makes the shader inside the case's own folder, so that a row can write the file it needs, or
    // leave it missing.
    std::function<std::shared_ptr<c3::Shader>(const TempFolder&)> make;
    const char* said;   // part of the one line said
};

TEST_P(Shading, AFailingShaderIsSaidOnceAndTheSurfaceDrawnWithout)
{
    // The reference is the whole frame of the cube without a shader, so the comparison below also
    // notices a stray change away from the middle.
    frames();
    const sf::Color without = middle();
    const std::vector<std::uint8_t> reference = pixels;

    const FailureCase cases[] = {
        {"fragment that does not compile",
            [](const TempFolder&) { return c3::Shader::fromSource("", "#version 120\nvoid main() { gl_FragColor = oops; }\n"); },
            "the fragment stage did not compile"},
        {"vertex file that does not compile",
            [](const TempFolder& f) {
                writeFile(f.file("broken.vert"), "#version 120\nvoid main() {\n  gl_Position = nothing;\n}\n");
                return c3::Shader::fromFiles(f.file("broken.vert"), "");
            },
            "broken.vert did not compile"},
        {"stages that do not link",
            [](const TempFolder&) {
                // The function f is declared and called but has no body: the fragment stage
                // compiles by itself, and the error appears when the stages are linked.
                return c3::Shader::fromSource("#version 120\nvoid main() { gl_Position = ftransform(); }\n",
                    fragmentOf("varying vec3 neverWritten; vec3 f();", "vec4(f(), 1.0)"));
            },
            "did not link"},
        {"missing file", [](const TempFolder& f) { return c3::Shader::fromFiles("", f.file("missing.frag")); },
            "cannot read"},
        {"folder for a file", [](const TempFolder& f) { return c3::Shader::fromFiles(f.path().string(), ""); },
            "cannot read"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder goes when the case ends although the surface still holds its shader. That
        // does no harm, as the next round sets a new shader before it draws.
        TempFolder folder("shader-failures");
        // A new listener for each case, so the counts below start from nothing.
        Said said;
        cubeSurface().shader = c.make(folder);
        cubeSurface().shader->name = "wall look";
        // Three frames with one line expected: the failure must be remembered, not found and said
        // again with each frame.
        frames(3);
        EXPECT_EQ(said.count("Shader wall look: "), 1) << said.all();
        EXPECT_EQ(said.count(c.said), 1) << said.all();
        EXPECT_EQ(pixels, reference) << "drawn as without a shader; middle " << text(middle()) << " vs " << text(without);
    }
    // The driver's log names the game's line, whatever the version.
    for (const char* version : {"#version 120", "#version 330 compatibility", "\n#version 130"}) {
        SCOPED_TRACE(version);
        Said said;
        // Within this loop the name text is the shader's source and hides the helper that prints a
        // colour.
        const std::string text = std::string(version) + "\nvoid main()\n{\n  gl_FragColor = oops;\n}\n";
        const int line = 4 + (version[0] == '\n');
        cubeSurface().shader = c3::Shader::fromSource("", text);
        frames();
        // Looks for "0:4(" or "0:5(", source string and line in the form Mesa's compiler logs
        // them. Lines the engine puts in front of the game's source must therefore not shift the
        // number.
        EXPECT_EQ(said.count("0:" + std::to_string(line) + "("), 1) << said.all();
    }
}

TEST_P(Shading, UnknownOrMistypedUniformsAreSaidOnceAndIgnored)
{
    auto shader = c3::Shader::fromSource("", fragmentOf("uniform float f;", "vec4(f, 0.0, 0.0, 1.0)"));
    shader->name = "tinted";
    shader->set("f", 1.f);
    // Neither typo nor f2 is declared in the source, while f is. The red middle below shows that
    // the two bad values do not keep the good one from arriving.
    shader->set("typo", 1.f);
    shader->set("f2", v3f{1, 1, 1});
    cubeSurface().shader = shader;
    Said said;
    frames(3);
    EXPECT_TRUE(near(middle(), sf::Color(255, 0, 0), 1)) << text(middle());
    EXPECT_EQ(said.count("Shader tinted: no float uniform typo"), 1) << said.all();
    EXPECT_EQ(said.count("no vec3 uniform f2"), 1) << said.all();
    // Two lines in total over three frames: one for each bad name and nothing else.
    EXPECT_EQ(said.lines.size(), 2u) << said.all();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// Files reloaded when they change

TEST_P(Shading, AChangedFileIsBuiltAgainAndAFailedChangeKeepsTheLastProgram)
{
    TempFolder folder("shader-reload");
    const std::string path = folder.file("look.frag");
    writeFile(path, fragmentOf("", "vec4(1.0, 0.0, 0.0, 1.0)"));
    cubeSurface().shader = c3::Shader::fromFiles("", path);
    // One listener serves the whole test, so its counts also catch a message said again at a later
    // step.
    Said said;
    // A single frame after each good write, because the new look has to show in the very next
    // frame.
    frames(1);
    EXPECT_TRUE(near(middle(), sf::Color(255, 0, 0), 1)) << text(middle());

    writeFile(path, fragmentOf("", "vec4(0.0, 1.0, 0.0, 1.0)"));
    frames(1);
    EXPECT_TRUE(near(middle(), sf::Color(0, 255, 0), 1)) << "reloaded on the next frame: " << text(middle());

    writeFile(path, "#version 120\nvoid main() { broken }\n");
    // The broken file is met in three frames but reported once, and the green program from the
    // step before must go on drawing.
    frames(3);
    EXPECT_TRUE(near(middle(), sf::Color(0, 255, 0), 1)) << "the program that worked stays: " << text(middle());
    EXPECT_EQ(said.count("the program that worked is kept"), 1) << said.all();

    // A file that vanishes is treated like a broken one: the last good program stays. The rewrite
    // below then has a later stamp and must be taken up at once.
    std::filesystem::remove(path);
    frames(2);
    EXPECT_TRUE(near(middle(), sf::Color(0, 255, 0), 1)) << text(middle());
    EXPECT_EQ(said.count("cannot read"), 1) << said.all();

    writeFile(path, fragmentOf("", "vec4(0.0, 0.0, 1.0, 1.0)"));
    frames(1);
    EXPECT_TRUE(near(middle(), sf::Color(0, 0, 255), 1)) << text(middle());
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, Shading, testing::Bool(), rendererName);

// ---------------------------------------------------------------------------
// Shadows: a cube over a floor under a light straight above

struct ShadowCase {
    const char* name;
    c3::LightType light;
    // Runs after the floor, the block and the light are in place, so it can look them up by name
    // and alter what the row is about.
    std::function<void(c3::Scene&)> change;   // on the scene with "floor" and "block"
    bool shadowed;     // the floor is dark where the shadow would fall
    // With a false flag above, this is still the place looked at: where the shadow would have
    // been.
    float shadowAtX;   // where that is along x
};
// GoogleTest finds this through the argument's type. Without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const ShadowCase& c, std::ostream* out) { *out << c.name; }

// The parameter pairs a scene with a renderer. The canvas is made in the test itself, so the
// fixture holds just the window that must be open first.
class Shadows : public testing::TestWithParam<std::tuple<ShadowCase, bool>> {
protected:
    void SetUp() override { ASSERT_TRUE(window.open(kWidth, kHeight, "shadows")); }
    void TearDown() override { window.close(); }
    gl_window::Surface window;
};

// The floor's colour where a directional light along (-1, -1, 0) reaches
// it, and where it does not: 0.5 grey under a white light of ambient 0.2,
// with GL's scene ambient of 0.2; matt, so no highlight.
const double kLitFloor = 0.5 * 0.2 + 0.5 * 0.2 + 0.5 * std::sqrt(0.5);
// The ambient parts alone, 0.1 + 0.1 = 0.2, which is byte 51. The lit floor adds 0.354 and comes
// to 141, far outside the tolerance of 3 used below.
constexpr double kShadowedFloor = 0.5 * 0.2 + 0.5 * 0.2;

// Looks at two floor points with the same x, one where the shadow is due and one beside it in z,
// so that a floor that is dark all over cannot pass for a shadow.
TEST_P(Shadows, TheFloorIsDarkOnlyWhereTheLightIsBlocked)
{
    const ShadowCase& c = std::get<0>(GetParam());
    Canvas3D canvas;
    canvas.immediateMode = std::get<1>(GetParam());
    c3::World& world = canvas.world;
    // Looking straight down on a floor 8 units across.
    world.camera = lookingAlongMinusZ({0, 6, 0});
    world.camera.pitch = 90;
    auto floorSurface = surface(0.5f, 0.5f, 0.5f);
    floorSurface->specular = {0, 0, 0, 1};
    world.scene.add(object("floor", std::make_shared<c3::Plane>(), {0, 0, 0}, {4, 1, 4}, floorSurface));
    // The block spans heights 1 to 2 and floats above the floor, so its shadow lies clear of it
    // and the camera overhead sees both.
    world.scene.add(object("block", std::make_shared<c3::Cube>(), {0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}, surface(0.9f, 0.1f, 0.1f)));
    // Slanted, so that the shadow falls beside the block seen from above:
    // the directional light's falls round x = -1.5, the spot light's round x = -3.
    c3::Light light;
    light.setType(c.light);
    light.ambient = {0.2f, 0.2f, 0.2f, 1};
    if (c.light == c3::LightType::Directional) {
        // A directional light's vector points towards the light: (1, 1, 0) means that light
        // travels along (-1, -1, 0). The block's middle, 1.5 up, is thereby thrown 1.5 to the
        // left.
        light.direction = {1, 1, 0};
    } else {
        // For a spot light the direction is where it shines. The line from (3, 3) through the
        // block's middle at (0, 1.5) falls 1.5 for every 3 sideways and meets the floor at x = -3.
        light.position = {3, 3, 0};
        light.direction = {-1, -1, 0};
        light.spotCutoff = 60;
    }
    light.castsShadows = true;
    world.scene.lights.push_back(light);
    c.change(world.scene);
    for (int i = 0; i < 2; ++i)
        canvas.apply(kWidth, kHeight);
    const std::vector<std::uint8_t> pixels = canvas_pixels::read(kWidth, kHeight);

    // World x runs along the window's x, world z down it.
    const double unitsAcross = 2 * 6 * std::tan(35 * 3.141592653589793 / 180) * kWidth / kHeight;
    // From 6 units up, the window's 96 columns span about 11.2 units, or 8.57 pixels to a unit. So
    // x = -1.5 is column 48 - 12.9, cut to 35, and z = 2.5 is 21.4 rows from the middle.
    auto pixelAt = [&](float x, float z) {
        const int px = static_cast<int>(kWidth / 2 + x / unitsAcross * kWidth);
        const int py = static_cast<int>(kHeight / 2 - z / unitsAcross * kWidth);
        return canvas_pixels::at(pixels, kWidth, px, py);
    };
    const sf::Color shadowed(byte(kShadowedFloor), byte(kShadowedFloor), byte(kShadowedFloor));
    // z = 2.5 is beyond the shadow in both layouts. The directional one reaches 0.5 from the
    // middle. The spot's is widest from the block's top, 1 below a lamp 3 high, which triples 0.5
    // to 1.5.
    const sf::Color lit = pixelAt(c.shadowAtX, 2.5f);
    const sf::Color spot = pixelAt(c.shadowAtX, 0);
    // The sun's floor is evenly lit and can be worked out exactly. Under the spot light the angle
    // changes from point to point, so being clearly brighter than the shadow is enough.
    if (c.light == c3::LightType::Directional)
        EXPECT_TRUE(near(lit, sf::Color(byte(kLitFloor), byte(kLitFloor), byte(kLitFloor)), 3)) << text(lit);
    else
        EXPECT_GT(lit.r, shadowed.r + 40) << text(lit);
    // The rows without a shadow use a directional light, whose even lighting lets the two points
    // be compared with each other.
    if (c.shadowed)
        EXPECT_TRUE(near(spot, shadowed, 3)) << text(spot);
    else
        EXPECT_TRUE(near(spot, lit, 3)) << text(spot) << " vs " << text(lit);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A shadow starts where its caster stands, near the lamp or far from it.
TEST(ShadowContact, AShadowTouchesTheFeetOfWhatCastsIt)
{
    // One window serves the four combinations below, with a fresh canvas for each of them.
    gl_window::Surface window;
    ASSERT_TRUE(window.open(kWidth, kHeight, "shadow contact"));
    for (bool immediate : {false, true}) {
        // The lamp stands at (3, 3, 0) or at (12, 12, 0). Seen from the post's foot that is the
        // same direction, so the shadow must begin at the same place.
        for (float lampDistance : {3.f, 12.f}) {
            SCOPED_TRACE(std::string(immediate ? "immediate" : "retained") + ", lamp " + std::to_string(lampDistance));
            Canvas3D canvas;
            canvas.immediateMode = immediate;
            c3::World& world = canvas.world;
            // From above and to the left of the post: the floor beside its
            // foot on the left shows.
            world.camera = lookingAlongMinusZ({-3, 6, 0});
            // Looking down from x = -3, the post's left side appears to the right of its foot, so
            // the post does not hide the floor that is measured.
            world.camera.pitch = 90;
            auto floorSurface = surface(0.5f, 0.5f, 0.5f);
            floorSurface->specular = {0, 0, 0, 1};
            world.scene.add(object("floor", std::make_shared<c3::Plane>(), {0, 0, 0}, {8, 1, 8}, floorSurface));
            // A post 2 high standing on the floor, lit from up and to the right.
            world.scene.add(object("post", std::make_shared<c3::Cube>(), {0, 1, 0}, {0.5f, 1, 0.5f}, surface(1, 0, 0)));
            c3::Light lamp;
            lamp.setType(c3::LightType::Spot);
            lamp.position = v3f{1, 1, 0} * lampDistance;
            lamp.direction = {-1, -1, 0};
            lamp.spotCutoff = 45;
            lamp.castsShadows = true;
            world.scene.lights = {lamp};
            for (int i = 0; i < 2; ++i)
                canvas.apply(kWidth, kHeight);
            const std::vector<std::uint8_t> pixels = canvas_pixels::read(kWidth, kHeight);
            const double unitsAcross = 2 * 6 * std::tan(35 * 3.141592653589793 / 180) * kWidth / kHeight;
            auto pixelAt = [&](float x, float z = 0) {
                // The 3 that is added undoes the camera's place at x = -3: world x = -0.6 is 2.4
                // units right of the middle, or column 68.
                return canvas_pixels::at(pixels, kWidth, static_cast<int>(kWidth / 2 + (x + 3) / unitsAcross * kWidth),
                    static_cast<int>(kHeight / 2 - z / unitsAcross * kWidth));
            };
            // A tenth of a unit from the post's foot, in its shadow: only the
            // scene's ambient light.
            const sf::Color foot = pixelAt(-0.6f);
            // The floor's 0.5 under the scene ambient of 0.2 gives 0.1. The post's side is at
            // -0.5, so a shadow that began a little away from its caster would leave this pixel
            // lit.
            EXPECT_TRUE(near(foot, sf::Color(byte(0.1), byte(0.1), byte(0.1)), 3)) << text(foot);
            // Beside the shadow the lamp lights the floor.
            EXPECT_GT(pixelAt(-0.6f, 1.2f).r, 60) << text(pixelAt(-0.6f, 1.2f));
        }
    }
}

// The first two rows show that shadows do fall. The next four switch off one thing the shadow
// needs, and the last moves the block through its parent.
const ShadowCase kShadowCases[] = {
    {"directional", c3::LightType::Directional, [](c3::Scene&) {}, true, -1.5f},
    {"spot", c3::LightType::Spot, [](c3::Scene&) {}, true, -3},
    {"block that casts none", c3::LightType::Directional,
        [](c3::Scene& s) { s.find("block")->castsShadow = false; }, false, -1.5f},
    {"floor that receives none", c3::LightType::Directional,
        [](c3::Scene& s) { s.find("floor")->receivesShadow = false; }, false, -1.5f},
    {"hidden block", c3::LightType::Directional, [](c3::Scene& s) { s.find("block")->visible = false; }, false, -1.5f},
    {"block that is not drawn", c3::LightType::Directional, [](c3::Scene& s) { s.find("block")->drawn = false; },
        false, -1.5f},
    {"block on a moved carrier", c3::LightType::Directional,
        [](c3::Scene& s) {
            // The block keeps its own x of 0 and gains 1.5 from the carrier. The light then throws
            // its shadow 1.5 to the left, so the dark place moves from x = -1.5 to x = 0.
            c3::Object carrier;
            carrier.name = "carrier";
            carrier.transform.position = {1.5f, 0, 0};
            s.add(carrier);
            s.find("block")->parent = "carrier";
        },
        true, 0},
};

// Seven scenes in two renderers make fourteen tests.
INSTANTIATE_TEST_SUITE_P(EveryCase, Shadows,
    testing::Combine(testing::ValuesIn(kShadowCases), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<ShadowCase, bool>>& info) {
        std::string name = std::get<0>(info.param).name;
        // GoogleTest takes only letters, digits and underscores in names, so "hidden block"
        // becomes hidden_block_Retained. The cast matters because isalnum() is undefined for
        // negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name + (std::get<1>(info.param) ? "_Immediate" : "_Retained");
    });

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Render targets and full-screen passes, in one view or two side by side

struct ViewLayout {
    const char* name;
    bool immediate;
    // Off, the list of views starts out empty and the world's own camera fills the window.
    bool split;   // two views side by side, each with the same camera
};
// Lets GoogleTest print a failing layout by name instead of as bytes.
void PrintTo(const ViewLayout& c, std::ostream* out) { *out << c.name; }

class Pictures : public testing::TestWithParam<ViewLayout> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "pictures"));
        canvas.immediateMode = GetParam().immediate;
        c3::World& world = canvas.world;
        // Blue, so that the empty parts of a target's picture can be told from the red subject.
        world.clearColor = {0, 0, 1};
        world.camera = lookingAlongMinusZ({0, 0, 4});
        if (GetParam().split) {
            c3::View left, right;
            left.camera = right.camera = world.camera;
            // Each view takes half the window's width, and the right one starts at the half, so
            // the two meet without overlapping.
            left.width = right.width = 0.5f;
            right.x = 0.5f;
            world.views = {left, right};
        }
    }
    void TearDown() override { window.close(); }

    // The number of frames has no default here: tests that depend on the clear colour need two,
    // while those that prove something shows at once must ask for one.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            canvas.apply(kWidth, kHeight);
        pixels = canvas_pixels::read(kWidth, kHeight);
    }
    // The middles of the views drawn into the window.
    std::vector<sf::Color> middles() const
    {
        // One view has its middle at column 48; two have theirs at columns 24 and 72. Tests loop
        // over the result and need not know the layout.
        if (!GetParam().split)
            return {canvas_pixels::at(pixels, kWidth, kWidth / 2, kHeight / 2)};
        return {canvas_pixels::at(pixels, kWidth, kWidth / 4, kHeight / 2),
            canvas_pixels::at(pixels, kWidth, 3 * kWidth / 4, kHeight / 2)};
    }
    // An unlit surface: its colour reaches the pixels as it is.
    static std::shared_ptr<c3::Texture> flat(float r, float g, float b)
    {
        auto t = surface(r, g, b);
        // Without this the surface would be shaded by the lights, and the exact colours expected
        // below would not hold.
        t->lit = false;
        return t;
    }
    // A red cube far off to the side, and a view drawing it into `target`.
    void addSubject(const std::shared_ptr<c3::RenderTarget>& target)
    {
        // At x = 20 the subject is far outside the window's views, which see less than 4 units to
        // either side at the origin. Red in the window can therefore only have come through the
        // target.
        canvas.world.scene.add(object("subject", std::make_shared<c3::Cube>(), {20, 0, 0}, {1, 1, 1}, flat(1, 0, 0)));
        c3::View into;
        into.camera = lookingAlongMinusZ({20, 0, 6});
        into.target = target;
        // Put at the front of the list, ahead of the window's views that show the picture. When
        // the layout is not split this is the sole view listed, and the world's camera must still
        // draw the window.
        canvas.world.views.insert(canvas.world.views.begin(), into);
    }

    gl_window::Surface window;
    Canvas3D canvas;
    std::vector<std::uint8_t> pixels;
};

TEST_P(Pictures, ATargetsPictureShowsOnASurfaceInTheSameFrame)
{
    auto target = std::make_shared<c3::RenderTarget>(64, 64);
    addSubject(target);
    auto screen = flat(1, 1, 1);
    // The target stands in for an image the surface names (which is not looked for).
    screen->setImage("no-such-image.png");
    screen->renderTarget = target;
    canvas.world.scene.add(object("monitor", std::make_shared<c3::Cube>(), {0, 0, 0}, {1, 1, 0.1f}, screen));
    Said said;
    // One frame is the point of the test: the monitor has to show the picture made in that frame,
    // not the one from the frame before.
    frames(1);
    for (const sf::Color& c : middles())
        EXPECT_TRUE(near(c, sf::Color(255, 0, 0), 2)) << "the subject, in the middle of the target: " << text(c);
    // The target's edge shows its clear colour.
    const sf::Color edge = canvas_pixels::at(pixels, kWidth, GetParam().split ? kWidth / 4 : kWidth / 2, kHeight / 2 + 9);
    // The monitor reaches about 13 pixels from its middle. The subject fills some 0.29 of the
    // picture's half height, not quite 4 pixels, so 9 pixels out is empty picture.
    EXPECT_TRUE(near(edge, sf::Color(0, 0, 255), 2)) << text(edge);
    // A change shows in the frame it is made in: the target is drawn first.
    canvas.world.scene.find("subject")->texture = flat(0, 1, 0);
    frames(1);
    for (const sf::Color& c : middles())
        EXPECT_TRUE(near(c, sf::Color(0, 255, 0), 2)) << text(c);
    EXPECT_EQ(said.lines.size(), 0u) << said.all();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
}

// Drawing into a texture while sampling it is undefined in GL, so a target seen in its own view
// has to show an earlier picture, and a warning naming it is expected.
TEST_P(Pictures, ATargetShownInItsOwnViewShowsItsLastPictureAndIsSaidOnce)
{
    auto target = std::make_shared<c3::RenderTarget>(64, 48);
    target->name = "mirror";
    auto screen = flat(1, 1, 1);
    screen->renderTarget = target;
    canvas.world.scene.add(object("monitor", std::make_shared<c3::Cube>(), {0, 0, 0}, {1, 1, 0.1f}, screen));
    // Stands in front of the monitor, in the middle of the view, so it appears both directly and
    // within the picture on the monitor.
    canvas.world.scene.add(object("marker", std::make_shared<c3::Cube>(), {0, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, flat(1, 1, 0)));
    c3::View into;
    // The same camera as the window's, which is what brings the monitor into its own target's
    // view.
    into.camera = canvas.world.camera;
    into.target = target;
    canvas.world.views.insert(canvas.world.views.begin(), into);
    Said said;
    frames(4);
    EXPECT_EQ(said.count("Render target mirror is shown inside its own view"), 1) << said.all();
    EXPECT_EQ(said.lines.size(), 1u) << said.all();
    // The monitor shows the view, which shows the monitor: the marker in
    // the middle of both.
    for (const sf::Color& c : middles())
        EXPECT_TRUE(near(c, sf::Color(255, 255, 0), 2)) << text(c);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(Pictures, AShaderSamplesATarget)
{
    auto target = std::make_shared<c3::RenderTarget>(32, 32);
    addSubject(target);
    auto shader = c3::Shader::fromSource("", fragmentOf("uniform sampler2D screen;", "texture2D(screen, vec2(0.5))"));
    // A render target can be given to a sampler just as an image path can. The shader reads its
    // centre, where the subject is, so the whole panel turns red.
    shader->set("screen", target);
    auto look = flat(1, 1, 1);
    look->shader = shader;
    canvas.world.scene.add(object("panel", std::make_shared<c3::Cube>(), {0, 0, 0}, {1, 1, 0.1f}, look));
    frames(1);
    for (const sf::Color& c : middles())
        EXPECT_TRUE(near(c, sf::Color(255, 0, 0), 2)) << text(c);
}

// The picture so far arrives in the sampler named frame, and the texture coordinate runs over it.
// A part of 0.2 comes out as 0.8, byte 204.
const char* const kInvert =
    "#version 120\nuniform sampler2D frame;\n"
    "void main() { gl_FragColor = vec4(1.0 - texture2D(frame, gl_TexCoord[0].st).rgb, 1.0); }\n";
// Halving and inverting give different results in either order, which is what lets the next test
// see the order of passes.
const char* const kHalve =
    "#version 120\nuniform sampler2D frame;\n"
    "void main() { gl_FragColor = vec4(0.5 * texture2D(frame, gl_TexCoord[0].st).rgb, 1.0); }\n";

TEST_P(Pictures, PassesRunInOrderOverTheWholePicture)
{
    // The clear colour shows from the second frame on.
    canvas.world.clearColor = {0.2f, 0.4f, 0.6f};
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<c3::Shader>> passes;
        sf::Color expected;
    };
    // No objects are in the scene, so the passes work on the plain clear colour. Its red of 0.2
    // inverted then halved is 0.4, byte 102; halved then inverted it is 0.9, byte 230.
    const Case cases[] = {
        {"invert", {c3::Shader::postPass(kInvert)}, sf::Color(204, 153, 102)},
        {"invert then halve", {c3::Shader::postPass(kInvert), c3::Shader::postPass(kHalve)}, sf::Color(102, 77, 51)},
        {"halve then invert", {c3::Shader::postPass(kHalve), c3::Shader::postPass(kInvert)}, sf::Color(230, 204, 179)},
        {"a null entry is skipped", {nullptr, c3::Shader::postPass(kInvert), nullptr}, sf::Color(204, 153, 102)},
        {"none", {}, sf::Color(51, 102, 153)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole list. The last row, with no passes, shows that nothing of the earlier
        // ones stays behind.
        canvas.postEffects = c.passes;
        frames(2);
        for (const sf::Color& m : middles())
            EXPECT_TRUE(near(m, c.expected, 2)) << text(m);
        GLint program = -1, framebuffer = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(framebuffer, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_P(Pictures, APassThatFailsIsSkippedAndTheOthersRun)
{
    canvas.world.clearColor = {0.2f, 0.4f, 0.6f};
    auto broken = c3::Shader::postPass("#version 120\nvoid main() { nonsense; }\n");
    broken->name = "broken pass";
    // The broken pass comes first, so the second must be handed the untouched picture: the result
    // equals inverting alone.
    canvas.postEffects = {broken, c3::Shader::postPass(kInvert)};
    Said said;
    frames(3);
    for (const sf::Color& m : middles())
        EXPECT_TRUE(near(m, sf::Color(204, 153, 102), 2)) << text(m);
    EXPECT_EQ(said.count("Shader broken pass: the fragment stage did not compile"), 1) << said.all();
}

TEST_P(Pictures, APassReadsTheDepthAndTheSize)
{
    canvas.world.scene.add(object("near", std::make_shared<c3::Cube>(), {0, 0, 0}, {1, 1, 1}, flat(1, 1, 1)));
    // The engine supplies depth and frameSize by name. The pass writes them as colours, the size
    // divided by 1000 to fit a channel.
    canvas.postEffects = {c3::Shader::postPass("#version 120\nuniform sampler2D depth;\nuniform vec2 frameSize;\n"
                                               "void main() { gl_FragColor = vec4(texture2D(depth, gl_TexCoord[0].st).r,"
                                               " frameSize.x / 1000.0, frameSize.y / 1000.0, 1.0); }\n")};
    frames(2);
    const sf::Color corner = canvas_pixels::at(pixels, kWidth, 1, 1);
    // The corner is empty, so its depth is the cleared value 1, byte 255. The size is the whole
    // window's in both layouts: 96 / 1000 gives 24 and 72 / 1000 gives 18.
    EXPECT_TRUE(near(corner, sf::Color(255, byte(kWidth / 1000.0), byte(kHeight / 1000.0)), 1)) << text(corner);
    for (const sf::Color& m : middles())
        EXPECT_LT(m.r, 250) << "the cube is nearer than the far plane: " << text(m);
}

TEST_P(Pictures, TheReadyPassesDoWhatTheySay)
{
    TempFolder folder("passes");
    // A neutral lookup image, and one that makes everything red.
    sf::Image neutral, red;
    neutral.create(256, 16);
    red.create(256, 16, sf::Color(255, 0, 0));
    // The lookup image is 16 squares side by side: red runs along x in a square, green along y,
    // and blue from square to square. Steps of 17 take 0 to 15 up to 255. The clear colour (51,
    // 102, 153) is 17 times (3, 6, 9), so it lies exactly on pixel (9 * 16 + 3, 6).
    for (unsigned square = 0; square < 16; ++square)
        for (unsigned y = 0; y < 16; ++y)
            for (unsigned x = 0; x < 16; ++x)
                neutral.setPixel(square * 16 + x, y, sf::Color(x * 17, y * 17, square * 17));
    ASSERT_TRUE(neutral.saveToFile(folder.file("neutral.png")));
    ASSERT_TRUE(red.saveToFile(folder.file("red.png")));
    canvas.world.clearColor = {0.2f, 0.4f, 0.6f};
    const sf::Color plain(51, 102, 153);

    struct Case {
        const char* name;
        std::shared_ptr<c3::Shader> pass;
        sf::Color middle;   // expected in the middle of the window
        int tolerance;
    };
    const Case cases[] = {
        {"vignette leaves the middle", c3::Shader::vignette(0.8f), plain, 1},
        {"FXAA leaves a flat picture", c3::Shader::fxaa(), plain, 1},
        {"bloom leaves a dim picture", c3::Shader::bloom(0.7f, 1.f), plain, 1},
        {"neutral grading", c3::Shader::colorGrading(folder.file("neutral.png")), plain, 3},
        {"red grading", c3::Shader::colorGrading(folder.file("red.png")), sf::Color(255, 0, 0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.postEffects = {c.pass};
        frames(2);
        // The middle of the window, which in a split layout is the seam between the views. The
        // passes cover the whole window, so the vignette's clear centre is here and not in the
        // middle of each view.
        const sf::Color m = canvas_pixels::at(pixels, kWidth, kWidth / 2, kHeight / 2);
        EXPECT_TRUE(near(m, c.middle, c.tolerance)) << text(m);
    }
    // The vignette darkens the corners.
    canvas.postEffects = {c3::Shader::vignette(0.8f)};
    frames(2);
    const sf::Color corner = canvas_pixels::at(pixels, kWidth, 0, 0);
    // The corner must lose more than 60 of its 153 blue, so that rounding alone cannot pass for
    // darkening.
    EXPECT_LT(corner.b, plain.b - 60) << text(corner);
    // Bloom spreads a bright object's light round it.
    canvas.world.scene.add(object("lamp", std::make_shared<c3::Cube>(), {0, 0, 0}, {0.3f, 0.3f, 0.3f}, flat(1, 1, 1)));
    canvas.postEffects = {};
    frames(2);
    // A copy, because the next frames() overwrites the pixels.
    const std::vector<std::uint8_t> before = pixels;
    canvas.postEffects = {c3::Shader::bloom(0.7f, 1.f)};
    frames(2);
    // The lamp reaches about 4 pixels from its middle, so 9 pixels out is background, where extra
    // light can only be the bloom's.
    const int besideX = (GetParam().split ? kWidth / 4 : kWidth / 2) + 9;
    EXPECT_GT(canvas_pixels::at(pixels, kWidth, besideX, kHeight / 2).r,
        canvas_pixels::at(before, kWidth, besideX, kHeight / 2).r + 10);
}

TEST_P(Pictures, ShadowsFallInEveryView)
{
    // Uses the sun, floor and block of the shadow test above, but looks at the shadow once through
    // each view in the layout.
    c3::World& world = canvas.world;
    auto floorSurface = surface(0.5f, 0.5f, 0.5f);
    floorSurface->specular = {0, 0, 0, 1};
    world.scene.add(object("floor", std::make_shared<c3::Plane>(), {0, 0, 0}, {4, 1, 4}, floorSurface));
    world.scene.add(object("block", std::make_shared<c3::Cube>(), {0, 1.5f, 0}, {0.5f, 0.5f, 0.5f}, surface(1, 0, 0)));
    c3::Light sun;
    sun.setType(c3::LightType::Directional);
    sun.direction = {1, 1, 0};
    sun.ambient = {0.2f, 0.2f, 0.2f, 1};
    sun.castsShadows = true;
    world.scene.lights = {sun};
    // Every camera looks straight down on the block's shadow.
    c3::Camera above = lookingAlongMinusZ({-1.5f, 6, 0});
    // From above x = -1.5 the block, which ends at x = -0.5, does not cover the shadow in the
    // middle of the view.
    above.pitch = 90;
    world.camera = above;
    // The views hold their own copies of the camera from SetUp(), so changing the world's alone
    // would leave a split layout looking along -z.
    for (c3::View& view : world.views)
        view.camera = above;
    frames(2);
    for (const sf::Color& c : middles())
        EXPECT_TRUE(near(c, sf::Color(byte(0.2), byte(0.2), byte(0.2)), 3)) << text(c);
}

INSTANTIATE_TEST_SUITE_P(RenderersAndViews, Pictures,
    testing::Values(ViewLayout{"ImmediateOneView", true, false}, ViewLayout{"RetainedOneView", false, false},
        ViewLayout{"ImmediateTwoViews", true, true}, ViewLayout{"RetainedTwoViews", false, true}),
    [](const testing::TestParamInfo<ViewLayout>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---------------------------------------------------------------------------
// The ready surface shaders: per-pixel lighting, normal and emissive maps

class ReadyShaders : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.open(kWidth, kHeight, "ready shaders"));
        canvas.immediateMode = GetParam();
        canvas.world.camera = lookingAlongMinusZ({0, 0, 4});
        canvas.world.clearColor = {0, 0, 0};
        // A wide face square to the camera, matt, with its image's texture
        // coordinates running across it.
        auto wall = surface(0.6f, 0.6f, 0.6f);
        wall->specular = {0, 0, 0, 1};
        // The wall's front lies at z = 0, 4 units from the camera, with its normal along +z. The
        // lighting sums below rest on both.
        canvas.world.scene.add(object("wall", std::make_shared<c3::Cube>(), {0, 0, -1}, {3, 3, 1}, wall));
    }
    void TearDown() override { window.close(); }

    c3::Texture& wall() { return *canvas.world.scene.objects[0].texture; }
    // Replaces the scene's lights with one directional light. The vector points from the surface
    // towards the light, so (0, 0, 1) lights the wall head on.
    void light(v3f towards, c3::Color ambient = {0.1f, 0.1f, 0.1f, 1})
    {
        c3::Light l;
        l.setType(c3::LightType::Directional);
        l.direction = towards;
        l.ambient = ambient;
        canvas.world.scene.lights = {l};
    }
    // Draws as well as reads, so a test changes the wall or its shader and calls this again to see
    // the effect; two frames let the clear colour settle.
    sf::Color middle()
    {
        for (int i = 0; i < 2; ++i)
            canvas.apply(kWidth, kHeight);
        const std::vector<std::uint8_t> pixels = canvas_pixels::read(kWidth, kHeight);
        return canvas_pixels::at(pixels, kWidth, kWidth / 2, kHeight / 2);
    }
    // Writes a picture of one flat colour, so that a map says the same everywhere on the wall. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string image(const std::string& name, sf::Color colour)
    {
        sf::Image i;
        i.create(8, 8, colour);
        const std::string path = folder.file(name);
        EXPECT_TRUE(i.saveToFile(path));
        return path;
    }

    // Declared first and so destroyed last: the image files are still there while the canvas and
    // the window are taken down.
    TempFolder folder{"ready-shaders"};
    gl_window::Surface window;
    Canvas3D canvas;
};

TEST_P(ReadyShaders, PerPixelLightingMatchesGLOnAFlatFaceUnderADirectionalLight)
{
    const v3f lights[] = {{0, 0, 1}, {1, 0, 1}, {0, -1, 2}};
    for (const v3f& towards : lights) {
        light(towards);
        // A null shader brings back fixed-function lighting, the reference for the picture that
        // follows. It must be reset in each round, since the round before left its shader on the
        // wall.
        wall().shader = nullptr;
        const sf::Color fixed = middle();
        wall().shader = c3::Shader::perPixelLighting();
        const sf::Color perPixel = middle();
        EXPECT_TRUE(near(perPixel, fixed, 2)) << text(perPixel) << " vs " << text(fixed);
        // By hand: 0.6 x (scene ambient 0.2 + light ambient 0.1 + n.l).
        const double nl = towards.z / std::sqrt(towards.x * towards.x + towards.y * towards.y + towards.z * towards.z);
        // The wall's normal is +z, so n.l is the light's z over its length. For (1, 0, 1) that is
        // 0.707, and 0.6 * 1.007 = 0.604 gives byte 154; head on it is 0.78, byte 199.
        const sf::Uint8 v = byte(0.6 * (0.2 + 0.1 + nl));
        EXPECT_TRUE(near(perPixel, sf::Color(v, v, v), 2)) << text(perPixel);
    }
}

TEST_P(ReadyShaders, APointLightNearAFaceIsBrightestUnderItPerPixel)
{
    c3::Light bulb;
    // Just 0.2 in front of the wall, so the angle of the light changes strongly across the face,
    // which is where lighting by corner and by pixel part ways.
    bulb.position = {0, 0, 0.2f};
    bulb.ambient = {0, 0, 0, 1};
    canvas.world.scene.lights = {bulb};
    const sf::Color fixed = middle();
    wall().shader = c3::Shader::perPixelLighting();
    const sf::Color perPixel = middle();
    // GL lights the corners and blends across: the middle gets little.
    EXPECT_GT(perPixel.r, fixed.r + 60) << text(perPixel) << " vs " << text(fixed);
    // 0.6 x (0.2 + n.l), n.l a little under 1: the pixel's centre is half a
    // pixel off the light's foot each way.
    const double off = std::sqrt(0.5) * 2 * 4 * std::tan(35 * 3.141592653589793 / 180) / kHeight;
    // A pixel is 0.078 units wide at the wall, so its centre is 0.055 from the light's foot. That
    // makes n.l 0.964 and the value 0.6 * 1.164 = 0.699, byte 178.
    const sf::Uint8 v = byte(0.6 * (0.2 + 0.2 / std::sqrt(0.04 + off * off)));
    EXPECT_TRUE(near(perPixel, sf::Color(v, v, v), 2)) << text(perPixel);
}

TEST_P(ReadyShaders, ANormalMapBendsTheLight)
{
    // Lit from the right: a face whose normals lean right gets more light.
    light({1, 0, 1}, {0, 0, 0, 1});
    wall().shader = c3::Shader::perPixelLighting();
    const sf::Color flat = middle();
    // A map stores (n + 1) / 2 as a colour, so (128, 128, 255) is, to within rounding, the normal
    // straight out of the face and must change nothing.
    wall().shader = c3::Shader::normalMapped(image("flat.png", sf::Color(128, 128, 255)));
    const sf::Color mapFlat = middle();
    EXPECT_TRUE(near(mapFlat, flat, 2)) << text(mapFlat) << " vs " << text(flat);
    // (0.6, 0, 0.8) in the map's space: towards +s, which runs to the right.
    wall().shader = c3::Shader::normalMapped(image("right.png", sf::Color(204, 128, 230)));
    const sf::Color right = middle();
    wall().shader = c3::Shader::normalMapped(image("left.png", sf::Color(51, 128, 230)));
    const sf::Color left = middle();
    // By hand, n.l is 0.707 for the flat wall, 0.990 leaning right and 0.141 leaning left. With
    // the scene's ambient of 0.2 and the colour 0.6 these are bytes 139, 182 and 52, so the margin
    // of 15 is easily met.
    EXPECT_GT(right.r, flat.r + 15) << text(right) << " vs " << text(flat);
    EXPECT_LT(left.r, flat.r - 15) << text(left) << " vs " << text(flat);
    // A strength of 0 takes the bend away.
    wall().shader->set("normalStrength", 0.f);
    EXPECT_TRUE(near(middle(), flat, 2));
}

TEST_P(ReadyShaders, AnEmissiveMapGlowsWithOrWithoutLight)
{
    light({0, 0, 1});
    // With the lights disabled, what remains is the scene's ambient, so the glow must come from
    // the map and not depend on a light reaching the wall.
    canvas.world.scene.lights[0].enabled = false;
    canvas.world.scene.lights.push_back(canvas.world.scene.lights[0]);   // both off: the scene is dark
    wall().shader = c3::Shader::emissiveMapped(image("glow.png", sf::Color(0, 0, 200)));
    const sf::Color glow = middle();
    // The scene's ambient 0.2 x 0.6, plus the map's blue.
    EXPECT_TRUE(near(glow, sf::Color(byte(0.12), byte(0.12), byte(0.12 + 200 / 255.0)), 2)) << text(glow);
    // Half strength halves the map's share alone: blue falls from 0.904 to 0.512, byte 231 to 131,
    // while red and green stay at 31.
    wall().shader->set("emissiveStrength", 0.5f);
    const sf::Color half = middle();
    EXPECT_TRUE(near(half, sf::Color(byte(0.12), byte(0.12), byte(0.12 + 100 / 255.0)), 2)) << text(half);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ReadyShaders, testing::Bool(), rendererName);

} // namespace
