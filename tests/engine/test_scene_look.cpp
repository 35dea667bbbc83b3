// The look of a 3D scene as the reference renderer draws it: materials per
// object, fog, the sky box, planes, cylinders, cones and meshes from arrays.
// Pixels are checked against what GL's fixed-function formulas give; the
// retained renderer is held to the same pixels by test_retained_scenes.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "canvas3d/canvas3d_internals.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/gl_window.h"
#include "tests/support/canvas_pixels.h"
#include "tests/support/temp_folder.h"
#include "tests/support/stdout_capture.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// The expected pixels are worked out from this size. With 70 degrees of view from bottom to top,
// half the height (60 pixels) spans tan 35 = 0.70 of the distance, and half the width 4/3 of that.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr double kDegree = 3.141592653589793 / 180;

// A square image of one colour with a dark mark in its top-left quarter.
sf::Image marked(sf::Color colour, unsigned size = 16)
{
    sf::Image image;
    image.create(size, size, colour);
    // The mark is size / 4 pixels each way, 4 by 4 of the usual 16, so the image's centre stays
    // plain and tests can read the face colour there.
    for (unsigned y = 0; y < size / 4; ++y)
        for (unsigned x = 0; x < size / 4; ++x)
            image.setPixel(x, y, sf::Color(10, 10, 10));
    return image;
}

using canvas_pixels::near;
using canvas_pixels::text;

sf::Uint8 byte(double v)
{
    // Clamping comes before scaling, so a sum of light terms above 1 saturates as it does in GL,
    // and the cast cannot wrap. For example 0.48 gives 122 and 1.48 gives 255.
    return static_cast<sf::Uint8>(std::lround(255 * std::clamp(v, 0.0, 1.0)));
}

// Each test fills the scene through add(), picks headLight() or dark(), calls frames() to draw and
// read back, then looks at single pixels with at() or centre(). Those two read the last picture
// taken, so every change to the scene needs another frames() before it shows in them.
class Look : public testing::Test {
protected:
    void SetUp() override
    {
        // The window comes first because drawing needs its GL context. A fatal failure here makes
        // gtest skip the test body.
        ASSERT_TRUE(window.open(kWidth, kHeight, "look test"));
        canvas.immediateMode = true;
        canvas.world.camera = camera({0, 0, 5});
    }
    void TearDown() override { window.close(); }

    // Angles are in degrees: a pitch of 90 looks straight down and -90 up, a yaw of 90 looks to
    // the right. With both 0 the view is along -z. The near and far planes keep their defaults, so
    // a test that wants others sets them after this call.
    static c3::Camera camera(v3f position, float pitch = 0, float yaw = 0)
    {
        c3::Camera c;
        c.position = position;
        c.pitch = pitch;
        c.yaw = yaw;
        c.roll = 0;
        return c;
    }

    void frames() { pixels = canvas_pixels::twoFrames(canvas, kWidth, kHeight); }
    // Rows count from the bottom of the picture, so a larger y is higher up.
    sf::Color at(int x, int y) const { return canvas_pixels::at(pixels, kWidth, x, y); }
    sf::Color centre() const { return at(kWidth / 2, kHeight / 2); }

    // Each object gets a material of its own, so changing one leaves the others alone. The
    // reference is to the element stored in the scene, not to the local o; use it before the list
    // is cleared or added to. Note that scale comes before rotation in the parameters.
    c3::Object& add(std::shared_ptr<c3::Mesh> mesh, c3::Color colour, v3f position = {}, v3f scale = {1, 1, 1}, v3f rotation = {})
    {
        c3::Object o;
        o.mesh = std::move(mesh);
        o.texture = std::make_shared<c3::Texture>();
        o.texture->color = colour;
        o.transform.position = position;
        o.transform.scale = scale;
        o.transform.rotation = rotation;
        canvas.world.scene.add(o);
        return canvas.world.scene.objects.back();
    }

    // One white directional light shining from the camera's side, nothing
    // else but GL's global ambient (0.2).
    void headLight()
    {
        c3::Light light;
        light.type = 1;
        // The vector points towards the light: a normal of +z, facing the camera, gets n.l = 1.
        // The list is replaced, so no light from an earlier step remains.
        light.direction = {0, 0, 1};
        canvas.world.scene.lights = {light};
    }
    // No light at all: only the global ambient.
    void dark()
    {
        c3::Light off;
        // With its only light disabled, a lit surface shows 0.2 of its colour plus any emission.
        off.enabled = false;
        canvas.world.scene.lights = {off};
    }

    gl_window::Surface window;
    Canvas3D canvas;
    std::vector<std::uint8_t> pixels;
};

// The default is fine enough for the pixels around a highlight. Tests that only need a flat colour
// or the GL state pass a coarser 16.
std::shared_ptr<c3::Sphere> ball(int resolution = 48)
{
    auto s = std::make_shared<c3::Sphere>();
    s->resolution = resolution;
    return s;
}

// A plane turned to face the camera (+z).
std::shared_ptr<c3::Plane> sheet()
{
    return std::make_shared<c3::Plane>();
}
// The generated plane faces up (+y). Turning it 90 degrees about x swings that normal to +z; -90
// gives -z instead and shows the camera its back.
constexpr v3f kFacing{90, 0, 0};

// ===========================================================================
// Materials

using Materials = Look;

TEST_F(Materials, EachFieldShowsInThePixels)
{
    // A grey ball lit head-on: at its centre n.l = n.h = 1.
    struct Case {
        const char* what;
        std::function<void(c3::Texture&)> set;
        bool lit;
        sf::Color centre;
    };
    // Head-on, diffuse gives 0.4 and ambient 0.08, so the matt ball is 0.48, byte 122. The default
    // white highlight adds 1 and saturates. In the dark only the 0.08 remains, and the glow lifts
    // green to 0.58, byte 148.
    const double grey = 0.4, ambient = 0.2 * grey;
    const Case cases[] = {
        {"default: white highlight", [](c3::Texture&) {}, true, {255, 255, 255}},
        {"matt", [](c3::Texture& t) { t.specular = {0, 0, 0, 1}; }, true, {byte(grey + ambient), byte(grey + ambient), byte(grey + ambient)}},
        // The pixel's centre is a little off the highlight's peak.
        {"coloured highlight", [](c3::Texture& t) { t.specular = {0, 0.3f, 0, 1}; }, true,
            {byte(grey + ambient), byte(grey + ambient + 0.29), byte(grey + ambient)}},
        {"glowing in the dark", [](c3::Texture& t) { t.emissive = {0, 0.5f, 0, 1}; }, false,
            {byte(ambient), byte(ambient + 0.5), byte(ambient)}},
        {"unlit in the dark", [](c3::Texture& t) { t.lit = false; }, false, {byte(grey), byte(grey), byte(grey)}},
    };
    for (const Case& c : cases) {
        // The lights are set again after clearing, so no case depends on the lighting of the one
        // before.
        canvas.world.scene.clearAll();
        if (c.lit)
            headLight();
        else
            dark();
        // The material is changed through the shared pointer after the object is already in the
        // scene, which works because the next frames() reads it there.
        c.set(*add(ball(), {float(grey), float(grey), float(grey), 1}, {0, 0, 0}).texture);
        frames();
        EXPECT_TRUE(near(centre(), c.centre)) << c.what << ": " << text(centre()) << ", expected " << text(c.centre);
        // The std::string makes this compare the text instead of two pointers. The pixel tested
        // lies 13 from the centre, inside the ball's outline of about 17, where shading would have
        // darkened a lit ball.
        if (c.what == std::string("unlit in the dark")) {
            // Unlit: the same colour to the edge.
            EXPECT_EQ(at(kWidth / 2 + 12, kHeight / 2 - 5), centre());
        }
    }
}

TEST_F(Materials, ShininessNarrowsTheHighlight)
{
    headLight();
    // Only the objects are cleared, so the head light stays. The pixel is 13 from the centre, on
    // the highlight's slope: a low exponent still lights it and a high one hardly does. The result
    // is the sum of three channels, at most 765.
    auto brightnessOff = [&](float shininess) {
        canvas.world.scene.objects.clear();
        add(ball(), {0.2f, 0.2f, 0.2f, 1}).texture->shininess = shininess;
        frames();
        const sf::Color c = at(kWidth / 2 + 12, kHeight / 2 + 5);
        return c.r + c.g + c.b;
    };
    // The order matters for the last value: GL refuses a shininess above 128 and keeps the one
    // before, which here is 128 too. Equal pixels alone would therefore not prove that 1000 was
    // limited; the error check below does.
    const int broad = brightnessOff(4), tight = brightnessOff(128), refused = brightnessOff(1000);
    EXPECT_GT(broad, tight + 100);
    EXPECT_EQ(refused, tight) << "beyond 128 is taken as 128";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Materials, TwoSidedShowsTheBackLitFromItsOwnSide)
{
    headLight();
    // Turned away from the camera: only its back is seen.
    c3::Object& away = add(sheet(), {0.6f, 0.6f, 0.6f, 1}, {0, 0, 0}, {1, 1, 1}, {-90, 0, 0});
    // Without a highlight the expected value is diffuse plus ambient alone.
    away.texture->specular = {0, 0, 0, 1};
    frames();
    EXPECT_EQ(centre(), sf::Color(0, 0, 0)) << "a back face is skipped";
    away.texture->twoSided = true;
    frames();
    // Lit as if it faced the light: 0.6 diffuse plus 0.2 of it ambient.
    EXPECT_TRUE(near(centre(), sf::Color(byte(0.72), byte(0.72), byte(0.72)))) << text(centre());
    // Showing both sides needs culling off for this object, and it has to be on again for whatever
    // is drawn next.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // Starts at 1 so that a query that wrote nothing would fail the check.
    GLint twoSide = 1;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
    EXPECT_EQ(twoSide, GL_FALSE) << "switched back off after the object";
}

TEST_F(Materials, RenormalisingLightsAScaledObjectAsAnUnscaledOne)
{
    headLight();
    // GL transforms normals by the inverse of the scale, so a scale of 0.25 makes them 4 long.
    // Unless they are renormalised, diffuse becomes 4 * 0.3 = 1.2 and saturates at 255, against
    // 0.36, byte 92, for the unscaled ball. Even at a quarter of its size the ball still covers
    // the centre pixel.
    auto centreOf = [&](float scale, bool normalize) {
        canvas.world.scene.objects.clear();
        c3::Object& o = add(ball(), {0.3f, 0.3f, 0.3f, 1}, {0, 0, 0}, {scale, scale, scale});
        o.texture->specular = {0, 0, 0, 1};
        o.texture->normalize = normalize;
        frames();
        return centre();
    };
    const sf::Color unscaled = centreOf(1, false);
    EXPECT_TRUE(near(centreOf(0.25f, true), unscaled)) << text(centreOf(0.25f, true)) << " against " << text(unscaled);
    EXPECT_GT(centreOf(0.25f, false).r, unscaled.r + 100) << "normals four times too long";
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
}

TEST_F(Materials, TheDefaultsLeaveGlAsEveryObjectAlwaysDid)
{
    headLight();
    add(ball(16), {0.5f, 0.5f, 0.5f, 1});
    // What a game's own GL left: untouched by objects with the default material.
    const GLfloat glow[4] = {0.1f, 0.2f, 0.3f, 1};
    // Set straight in GL, behind the canvas's back, so any write of emission or GL_NORMALIZE by a
    // default material shows up in the queries below.
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, glow);
    glEnable(GL_NORMALIZE);
    canvas.apply(kWidth, kHeight);
    GLfloat emission[4], specular[4], shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    // Emission must survive the draw, while specular and shininess are expected at the default
    // material's own values, white and 30.
    EXPECT_EQ(std::vector<float>(emission, emission + 4), std::vector<float>(glow, glow + 4));
    EXPECT_EQ(std::vector<float>(specular, specular + 4), std::vector<float>({1, 1, 1, 1}));
    EXPECT_EQ(shininess, 30.f);
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    // A glowing object puts the emission back to black after itself.
    canvas.world.scene.objects[0].texture->emissive = {0.5f, 0, 0, 1};
    // The earlier glow is not restored: once an object has used emission, GL is left with black,
    // which is also GL's initial value.
    canvas.apply(kWidth, kHeight);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
    EXPECT_EQ(std::vector<float>(emission, emission + 4), std::vector<float>({0, 0, 0, 1}));
}

TEST_F(Materials, AModelTakesItsFilesMaterialOnlyWhenAsked)
{
    const TempFolder folder("look-model");
    // The stream is a temporary, so the file is complete and closed at the end of the statement,
    // before anything loads it. The diffuse is black to leave the Ke line as the only source of
    // light.
    std::ofstream(folder.file("glow.mtl")) << "newmtl hot\nKd 0 0 0\nKs 0 0 0\nKe 0.8 0.1 0\n";
    std::ofstream(folder.file("glow.obj")) << "mtllib glow.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\n"
                                              "usemtl hot\nf 1//1 2//1 3//1 4//1\n";
    auto model = std::make_shared<c3::Model>();
    model->path = folder.file("glow.obj");
    dark();
    c3::Object& o = add(model, {1, 1, 1, 1});
    frames();
    // The file's black diffuse counts even without useFileMaterial. If the object's white were
    // used, the global ambient would give 0.2, byte 51, instead of black. Only the glow waits for
    // the flag.
    EXPECT_EQ(centre(), sf::Color(0, 0, 0)) << "black diffuse, the object's own (black) glow";
    o.texture->useFileMaterial = true;
    frames();
    EXPECT_TRUE(near(centre(), sf::Color(byte(0.8), byte(0.1), 0))) << text(centre());
}

// ===========================================================================
// Fog

using Fog = Look;

TEST_F(Fog, ItThickensWithDistanceAsEachModeSays)
{
    // A white unlit sheet 7 units in front of the camera, black fog.
    c3::Object& wall = add(sheet(), {1, 1, 1, 1}, {0, 0, -2}, {10, 10, 1}, kFacing);
    wall.texture->lit = false;
    canvas.world.fog.color = {0, 0, 0, 1};
    struct Case {
        c3::FogMode mode;
        float start, end, density;
        // The part of the sheet's white that gets through. As the fog is black, this is also the
        // expected brightness.
        double clear;
    };
    // At distance 7, linear fog from 2 to 12 lets (12 - 7) / (12 - 2) = 0.5 through, and fog
    // starting at 8 has not begun. Density 0.1 gives an exponent of 0.7, squared 0.49 for the
    // second exponential mode: bytes 127 and 156.
    const Case cases[] = {
        {c3::FogMode::Off, 2, 12, 0.1f, 1},
        {c3::FogMode::Linear, 2, 12, 0.1f, 0.5},
        {c3::FogMode::Linear, 8, 20, 0.1f, 1},
        {c3::FogMode::Exponential, 2, 12, 0.1f, std::exp(-0.7)},
        {c3::FogMode::Exponential2, 2, 12, 0.1f, std::exp(-0.49)},
    };
    for (const Case& c : cases) {
        canvas.world.fog.mode = c.mode;
        canvas.world.fog.start = c.start;
        canvas.world.fog.end = c.end;
        canvas.world.fog.density = c.density;
        frames();
        const sf::Uint8 v = byte(c.clear);
        // Pixel (5, 5) sees a point about 10.3 units from the eye, though only 7 from its plane.
        // Fog by true distance would give exp(-1.03), byte 91, there against 127 at the centre,
        // well outside the tolerance.
        EXPECT_TRUE(near(centre(), sf::Color(v, v, v), 3)) << static_cast<int>(c.mode) << ": " << text(centre());
        // The same all over the sheet: distance from the camera's plane.
        EXPECT_TRUE(near(at(5, 5), centre(), 3)) << static_cast<int>(c.mode);
        EXPECT_FALSE(glIsEnabled(GL_FOG)) << "off again for the 2D layer";
    }
}

TEST_F(Fog, AWorldWithoutFogLeavesGlFogAsTheGameSetIt)
{
    add(ball(16), {1, 0, 0, 1});
    // Values that differ from GL's initial ones, exponential and 0, so a reset by the canvas would
    // be noticed.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 3);
    canvas.apply(kWidth, kHeight);
    GLint mode = 0;
    GLfloat start = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_START, &start);
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_EQ(start, 3.f);

    // Settings GL would refuse are taken without a GL error.
    canvas.world.fog.mode = c3::FogMode::Exponential;
    // GL answers a negative density with an error, so it must not reach GL as it is. glGetError
    // reports the earliest error still pending, so this check covers the earlier calls of the test
    // too.
    canvas.world.fog.density = -4;
    canvas.apply(kWidth, kHeight);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ===========================================================================
// Sky

class Sky : public Look {
protected:
    void SetUp() override
    {
        Look::SetUp();
        const char* names[6] = {"left", "right", "top", "bottom", "front", "back"};
        sf::Image cross;
        cross.create(64, 48, sf::Color::Transparent);
        // Column and row of each face in a grid of 4 by 3 squares of 16 pixels. Front, at {1, 1},
        // is copied to (16, 16). The six unused squares stay transparent.
        const unsigned cells[6][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
        for (int f = 0; f < 6; ++f) {
            const sf::Image face = marked(colours[f]);
            paths[f] = folder.file(std::string(names[f]) + ".png");
            ASSERT_TRUE(face.saveToFile(paths[f]));
            cross.copy(face, cells[f][0] * 16, cells[f][1] * 16);
        }
        crossPath = folder.file("cross.png");
        ASSERT_TRUE(cross.saveToFile(crossPath));
        // Black matches no face colour, so a face that is not drawn cannot pass for one that is.
        canvas.world.clearColor = {0, 0, 0};
    }
    // Sets only the six paths. A test that used a cross before must reset the sky first, as the
    // tests here do by assigning a new one.
    void sixFaces()
    {
        c3::Sky& sky = canvas.world.sky;
        sky.left = paths[0];
        sky.right = paths[1];
        sky.top = paths[2];
        sky.bottom = paths[3];
        sky.front = paths[4];
        sky.back = paths[5];
    }

    // All different, so a swapped face is caught, and none is close to the mark's near-black.
    const sf::Color colours[6] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {40, 200, 200}, {200, 40, 200}};
    TempFolder folder{"look-sky"};
    std::string paths[6];
    std::string crossPath;
};

TEST_F(Sky, EachFaceShowsUprightWhereverTheCameraLooksAndStands)
{
    // Inside this test the name hides the fixture class Look. The face number indexes colours.
    struct Look {
        const char* what;
        float pitch, yaw;
        int face;
    };
    const Look looks[] = {{"front", 0, 0, 4}, {"right", 0, 90, 1}, {"back", 0, 180, 5}, {"left", 0, -90, 0},
        {"up", -90, 0, 2}, {"down", 90, 0, 3}};
    // The second place is far from the origin on all three axes. The same pixels are expected from
    // both, so the box has to travel with the camera.
    const v3f places[] = {{0, 0, 0}, {1e4f, -50, 3e3f}};
    for (bool cross : {false, true}) {
        // Starts from an empty sky so the six paths of the first pass cannot stand in for the
        // cross.
        canvas.world.sky = c3::Sky();
        if (cross)
            canvas.world.sky.cross = crossPath;
        else
            sixFaces();
        for (const Look& look : looks)
            for (const v3f& place : places) {
                canvas.world.camera = camera(place, look.pitch, look.yaw);
                // Planes that would clip any box drawn at the camera's own depth.
                canvas.world.camera.nearPlane = 0.5f;
                canvas.world.camera.farPlane = 0.6f;
                frames();
                const std::string what = std::string(look.what) + (cross ? " (cross)" : "");
                EXPECT_TRUE(near(centre(), colours[look.face])) << what << ": " << text(centre());
                // The mark in the image's top-left corner shows at the top left.
                EXPECT_TRUE(near(at(kWidth / 10, kHeight * 93 / 100), sf::Color(10, 10, 10), 6)) << what;
                // With a face's edges at -1 and 1, pixel (16, 111) sees about (-0.74, 0.60),
                // inside the mark, which covers x below -0.5 and y above 0.5. Pixel (144, 111)
                // sees (0.75, 0.60), plain colour. A mirrored or upside-down face fails one of the
                // two.
                EXPECT_TRUE(near(at(kWidth * 9 / 10, kHeight * 93 / 100), colours[look.face])) << what;
            }
    }
}

TEST_F(Sky, ItIsBehindEverythingAndNeitherFogNorLightsTouchItUnlessAsked)
{
    sixFaces();
    // Far beyond the sky box's own size, still in front of it.
    c3::Object& far = add(ball(16), {1, 1, 1, 1}, {0, 0, -500}, {60, 60, 60});
    far.texture->lit = false;
    frames();
    EXPECT_EQ(centre(), sf::Color(255, 255, 255));
    EXPECT_TRUE(near(at(5, 5), colours[4])) << text(at(5, 5));

    canvas.world.fog.mode = c3::FogMode::Exponential;
    // The ball's nearest point is 445 units away, so exp(-445) leaves nothing of its white. The
    // sky in the corner must not change by the same settings.
    canvas.world.fog.density = 1;
    canvas.world.fog.color = {0, 0, 0, 1};
    dark();
    frames();
    EXPECT_TRUE(near(at(5, 5), colours[4])) << "fog and darkness: " << text(at(5, 5));
    EXPECT_TRUE(near(centre(), sf::Color(0, 0, 0))) << "the ball is fogged";

    // The fog goes off so the next check sees lighting alone. The disabled light from dark() is
    // still in place.
    canvas.world.fog.mode = c3::FogMode::Off;
    canvas.world.sky.lit = true;
    frames();
    // Lit by the global ambient alone: a fifth of the image.
    EXPECT_TRUE(near(at(5, 5), sf::Color(byte(0.2 * 40 / 255), byte(0.2 * 200 / 255), byte(0.2 * 200 / 255)), 3)) << text(at(5, 5));
}

TEST_F(Sky, AFoggedSkyFadesIntoTheFogBelowItsHeight)
{
    sixFaces();
    canvas.world.sky.fogged = true;
    canvas.world.sky.fogHeight = 0.3f;
    // Start and end are left at their defaults, since the sky's fade goes by height on the face,
    // not by distance.
    canvas.world.fog.mode = c3::FogMode::Linear;
    canvas.world.fog.color = {1, 1, 1, 1};
    frames();
    // Level: the horizon in the middle; the top of the picture sees the
    // front face 0.7 up its height.
    EXPECT_TRUE(near(at(kWidth / 2, kHeight / 2 - 2), sf::Color(255, 255, 255))) << text(at(kWidth / 2, kHeight / 2 - 2));
    EXPECT_TRUE(near(at(kWidth / 2, 2), sf::Color(255, 255, 255))) << "below the horizon";
    // This row looks about 0.67 up the face, above the fog height of 0.3, so the image is
    // unchanged.
    EXPECT_TRUE(near(at(kWidth * 3 / 4, kHeight - 3), colours[4])) << text(at(kWidth * 3 / 4, kHeight - 3));
    // Half way up the fade: half fog.
    const int y = kHeight / 2 + static_cast<int>(std::lround(0.15 / std::tan(35 * kDegree) * kHeight / 2));
    const sf::Color half(byte((255 + 40) / 2 / 255.0), byte((255 + 200) / 2 / 255.0), byte((255 + 200) / 2 / 255.0));
    EXPECT_TRUE(near(at(kWidth / 2, y), half, 8)) << text(at(kWidth / 2, y));

    // Without the world's fog there is nothing to fade into.
    canvas.world.fog.mode = c3::FogMode::Off;
    frames();
    EXPECT_TRUE(near(centre(), colours[4])) << text(centre());
}

TEST_F(Sky, AnImageThatCannotBeUsedIsReportedOnceAndShowsTheClearColour)
{
    sixFaces();
    canvas.world.sky.front = folder.file("missing.png");
    canvas.world.clearColor = {0, 0, 1};
    // Two calls and one expected line: a failed load is remembered instead of being tried and
    // reported at each draw.
    std::string console = stdoutOf([&] { frames(); frames(); });
    EXPECT_EQ(console, "Erro ao carregar: " + folder.file("missing.png") + "\n");
    EXPECT_EQ(centre(), sf::Color(0, 0, 255));
    // One bad face does not take the others with it: the right one still shows its image.
    canvas.world.camera.yaw = 90;
    frames();
    EXPECT_TRUE(near(centre(), colours[1]));

    canvas.world.sky = c3::Sky();
    sf::Image wrong;
    // 40 by 40 cannot be cut into 4 by 3 equal squares. The file itself loads, so the complaint is
    // about its shape.
    wrong.create(40, 40, sf::Color::Red);
    ASSERT_TRUE(wrong.saveToFile(folder.file("square.png")));
    canvas.world.sky.cross = folder.file("square.png");
    console = consoleOf([&] { frames(); frames(); });
    EXPECT_EQ(console, "Sky: the cross image " + folder.file("square.png") + " is not 4 x 3 squares\n");
    EXPECT_EQ(centre(), sf::Color(0, 0, 255));
}

// ===========================================================================
// Planes, cylinders, cones

struct TexturedShape {
    const char* what;
    shapes::Shape shape;
};

// Includes the smallest size of each kind, 1 for a plane and 3 for a cylinder or cone, where
// rounding and closing of the ring are most likely to go astray, beside larger and odd ones.
std::vector<TexturedShape> generatedShapes()
{
    std::vector<TexturedShape> out;
    for (int n : {1, 2, 7})
        out.push_back({"plane", shapes::plane(n, 1.5f, 3)});
    for (int n : {3, 4, 17})
        out.push_back({"cylinder", shapes::cylinder(n)});
    for (int n : {3, 5, 32})
        out.push_back({"cone", shapes::cone(n)});
    for (int f = 0; f < 6; ++f)
        out.push_back({"sky face", shapes::skyFace(static_cast<shapes::SkyFaceIndex>(f))});
    return out;
}

TEST(Shapes, GeneratedShapesFaceOutwardAndEndWhereTheStreamEnds)
{
    for (const TexturedShape& s : generatedShapes()) {
        const std::string what = std::string(s.what) + " " + std::to_string(s.shape.resolution);
        // Must outlive g, whose vertices and indices are plain pointers that may lead into it.
        shapes::Scratch scratch;
        const shapes::Geometry g = shapes::storedGeometry(s.shape, scratch);
        ASSERT_GT(g.drawCount(), 0u) << what;
        // Guards the cast below: with another stride the vertices would be read at wrong offsets.
        ASSERT_EQ(g.layout.stride, sizeof(shapes::CubeVertex));
        const auto* v = static_cast<const shapes::CubeVertex*>(g.vertices);
        // The k-th vertex in drawing order, through the index list where there is one. This
        // differs from v[k] whenever vertices are shared.
        auto vertex = [&](std::size_t k) { return v[g.indices ? g.indices[k] : k]; };
        for (std::size_t i = 0; i < g.vertexCount; ++i) {
            EXPECT_NEAR(std::sqrt(v[i].nx * v[i].nx + v[i].ny * v[i].ny + v[i].nz * v[i].nz), 1, 1e-5) << what;
            EXPECT_LE(std::max({std::fabs(v[i].x), std::fabs(v[i].y), std::fabs(v[i].z)}), 1 + 1e-6) << what;
        }
        // Every face wound counter-clockwise about the side its normals point to.
        const std::size_t corners = g.primitive == shapes::Primitive::Quads ? 4 : 3;
        for (std::size_t k = 0; k + corners <= g.drawCount(); k += corners) {
            const shapes::CubeVertex a = vertex(k), b = vertex(k + 1), c = vertex(k + 2);
            // The cross product of two edges points to the side from which the corners run
            // counter-clockwise. For a floor with corners (-1, 0, 1), (1, 0, 1), (1, 0, -1) it is
            // (0, 4, 0), up. A face without area gives 0 and fails as well. Three corners are
            // enough for a quad because it is flat.
            const v3f winding = cross(v3f{b.x - a.x, b.y - a.y, b.z - a.z}, v3f{c.x - a.x, c.y - a.y, c.z - a.z});
            for (std::size_t j = 0; j < corners; ++j) {
                const shapes::CubeVertex n = vertex(k + j);
                ASSERT_GT(dot(winding, v3f{n.nx, n.ny, n.nz}), 0) << what << ", face at " << k;
            }
        }
        // lastNormal and lastTexCoord get only the shape's description, so they are held exactly
        // to the last vertex in drawing order, not the last one stored.
        const shapes::CubeVertex last = vertex(g.drawCount() - 1);
        EXPECT_EQ(shapes::lastNormal(s.shape), (std::array<float, 3>{last.nx, last.ny, last.nz})) << what;
        EXPECT_EQ(shapes::lastTexCoord(s.shape), (std::array<float, 2>{last.s, last.t})) << what;
        // Indices take 2 bytes while the vertex count allows it, then 4. storageBytes must make
        // the same choice or its total is off.
        const std::size_t indexBytes = g.vertexCount <= shapes::kNarrowVertices ? 2 : 4;
        EXPECT_EQ(shapes::storageBytes(s.shape), g.vertexCount * g.layout.stride + g.indexCount * indexBytes) << what;
    }
    // Each is below its kind's smallest size. Too large a size is cut to a limit instead of
    // refused, as the two checks below show.
    for (const shapes::Shape& empty : {shapes::plane(0, 1, 1), shapes::cylinder(2), shapes::cone(-1)})
        EXPECT_TRUE(shapes::empty(empty));
    EXPECT_EQ(shapes::cylinder(1 << 30).resolution, 65536);
    EXPECT_EQ(shapes::plane(5000, 1, 1).resolution, 1024);
}

TEST(Shapes, CylinderAndConeSidesLieOnTheirSurfaces)
{
    shapes::Scratch scratch;
    const shapes::Geometry cylinder = shapes::storedGeometry(shapes::cylinder(9), scratch);
    const auto* v = static_cast<const shapes::CubeVertex*>(cylinder.vertices);
    for (std::size_t i = 0; i < cylinder.vertexCount; ++i) {
        const double r = std::hypot(v[i].x, v[i].z);
        // A level normal picks out the side; the caps point straight up or down. On a circle of
        // radius 1 the radial normal's x equals the position's x.
        if (v[i].ny == 0) {
            EXPECT_NEAR(r, 1, 1e-6);
            EXPECT_NEAR(v[i].nx, v[i].x, 1e-6);  // radial
        }
    }
    // Reusing scratch is fine here because the cylinder's vertices are not read again.
    const shapes::Geometry cone = shapes::storedGeometry(shapes::cone(9), scratch);
    v = static_cast<const shapes::CubeVertex*>(cone.vertices);
    for (std::size_t i = 0; i < cone.vertexCount; ++i) {
        // Skips the base, whose normals point down.
        if (v[i].ny <= 0)
            continue;
        // Side normals stand square to the slant from the base to the tip.
        if (v[i].y < 0) {
            // From a base point (x, -1, z) to the tip (0, 1, 0). At (1, -1, 0) the slant is (-1,
            // 2, 0), square to the normal (2, 1, 0) / sqrt(5).
            const v3f slant{-v[i].x, 2, -v[i].z};
            EXPECT_NEAR(dot(slant, v3f{v[i].nx, v[i].ny, v[i].nz}), 0, 1e-5);
        } else {
            EXPECT_EQ(v[i].x, 0.f);
            EXPECT_EQ(v[i].y, 1.f);
        }
    }
}

using Pixels = Look;

TEST_F(Pixels, APlaneTilesItsImageUprightSeenFromAbove)
{
    const TempFolder folder("look-plane");
    // Red, green over blue, white: as seen in an image viewer.
    sf::Image quadrants;
    quadrants.create(8, 8);
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            quadrants.setPixel(x, y, y < 4 ? (x < 4 ? sf::Color::Red : sf::Color::Green) : (x < 4 ? sf::Color::Blue : sf::Color::White));
    ASSERT_TRUE(quadrants.saveToFile(folder.file("q.png")));
    auto flat = sheet();
    // Two repeats each way of a 2 by 2 pattern give the 4 by 4 cells checked below.
    flat->tileU = 2;
    flat->tileV = 2;
    c3::Object& floor = add(flat, {1, 1, 1, 1}, {0, -5, 0}, {2, 1, 2});
    floor.texture->setTexture(folder.file("q.png"), 0);
    floor.texture->lit = false;
    canvas.world.camera = camera({0, 0, 0}, 90, 0);  // looking down, -z up the picture
    frames();
    // The plane spans 4 units at distance 5: cells of a quarter of it.
    const double half = 2 / (5 * std::tan(35 * kDegree)) * kHeight / 2;
    auto cell = [&](int column, int row) {  // from the top left
        const double x = kWidth / 2 - half + (column + 0.5) * half / 2, y = kHeight / 2 + half - (row + 0.5) * half / 2;
        return at(static_cast<int>(x), static_cast<int>(y));
    };
    const sf::Color expected[4][4] = {
        {sf::Color::Red, sf::Color::Green, sf::Color::Red, sf::Color::Green},
        {sf::Color::Blue, sf::Color::White, sf::Color::Blue, sf::Color::White},
        {sf::Color::Red, sf::Color::Green, sf::Color::Red, sf::Color::Green},
        {sf::Color::Blue, sf::Color::White, sf::Color::Blue, sf::Color::White},
    };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_TRUE(near(cell(column, row), expected[row][column], 10))
                << "cell " << column << ", " << row << ": " << text(cell(column, row));
}

TEST_F(Pixels, CylindersAndConesShowTheirOutlines)
{
    // Seen from the side at distance 5: 2 units wide and tall.
    const double unit = 1 / (5 * std::tan(35 * kDegree)) * kHeight / 2;
    // Counts all pixels that are not black, so it needs a black background and a single, unlit
    // object.
    auto widthAt = [&](double height) {  // drawn pixels across the row `height` units above the centre
        const int y = kHeight / 2 + static_cast<int>(std::lround(height * unit));
        int count = 0;
        for (int x = 0; x < kWidth; ++x)
            count += at(x, y) != sf::Color(0, 0, 0);
        return count;
    };
    struct Case {
        const char* what;
        std::shared_ptr<c3::Mesh> mesh;
        // The cone runs from radius 1 at height -1 to its tip at 1, so its width at height h is 1
        // - h: 1.5, 1 and 0.5.
        double low, middle, high;  // width in units at -0.5, 0 and 0.5
    };
    auto cylinder = std::make_shared<c3::Cylinder>();
    cylinder->resolution = 64;
    auto cone = std::make_shared<c3::Cone>();
    cone->resolution = 64;
    auto flatCone = std::make_shared<c3::Cone>();
    // Below the smallest size of 3, so nothing is drawn and all three widths are 0.
    flatCone->resolution = 2;
    for (const Case& c : {Case{"cylinder", cylinder, 2, 2, 2}, Case{"cone", cone, 1.5, 1, 0.5}, Case{"two sides", flatCone, 0, 0, 0}}) {
        canvas.world.scene.objects.clear();
        add(c.mesh, {1, 1, 1, 1}).texture->lit = false;
        frames();
        // A cone's outline is seen a little wider than its radius at that
        // height where its base is nearer the camera.
        EXPECT_NEAR(widthAt(-0.5), c.low * unit, 3 + c.low) << c.what;
        EXPECT_NEAR(widthAt(0), c.middle * unit, 3 + c.middle) << c.what;
        EXPECT_NEAR(widthAt(0.5), c.high * unit, 3 + c.high) << c.what;
    }
}

// ===========================================================================
// Meshes from arrays

std::shared_ptr<c3::ArrayMesh> square(float size = 1)
{
    auto m = std::make_shared<c3::ArrayMesh>();
    // Counter-clockwise seen from +z, so it faces the camera untouched. Normals and texture
    // coordinates are left out, and four positions cannot be read as whole triangles without the
    // indices, which the cases below make use of.
    m->positions = {{-size, -size, 0}, {size, -size, 0}, {size, size, 0}, {-size, size, 0}};
    m->indices = {0, 1, 2, 0, 2, 3};
    return m;
}

TEST(ArrayMeshes, BadArraysAreRefusedWithOneLineUntilTheyChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // Breaks one rule of an otherwise good square, so the line printed can only come from that
        // rule.
        std::function<void(c3::ArrayMesh&)> spoil;
        const char* line;
    };
    // Index 4 is the first past four positions, whose last is 3. The 1e30 of the last case is
    // finite, but its square is beyond a float's range, so it falls under a separate rule.
    const Case cases[] = {
        {"index past", [](c3::ArrayMesh& m) { m.indices[4] = 4; }, "index 4 (at 4 in the list) is past the 4 positions"},
        {"NaN position", [=](c3::ArrayMesh& m) { m.positions[2].y = nan; }, "positions[2] is not a finite number"},
        {"infinite normal", [](c3::ArrayMesh& m) { m.normals.assign(4, {0, 0, 1}); m.normals[3].z = INFINITY; },
            "normals[3] is not a finite number"},
        {"NaN coordinate", [=](c3::ArrayMesh& m) { m.texCoords.assign(4, {}); m.texCoords[0].x = nan; },
            "texCoords[0] is not a finite number"},
        {"short normals", [](c3::ArrayMesh& m) { m.normals.assign(3, {0, 0, 1}); }, "3 normals for 4 positions"},
        {"long coordinates", [](c3::ArrayMesh& m) { m.texCoords.assign(5, {}); }, "5 texture coordinates for 4 positions"},
        {"a triangle short", [](c3::ArrayMesh& m) { m.indices.pop_back(); }, "5 indices do not make triangles"},
        {"unindexed", [](c3::ArrayMesh& m) { m.indices.clear(); }, "4 positions without indices do not make triangles"},
        {"far away", [](c3::ArrayMesh& m) { m.positions[1].x = 1e30f; }, "positions[1] is too far from the origin"},
    };
    for (const Case& c : cases) {
        auto mesh = square();
        c.spoil(*mesh);
        // The second call must give the same refusal without printing again: the result is kept
        // until changed() is called.
        const std::string console = consoleOf([&] {
            EXPECT_EQ(mesh->checked().part, nullptr) << c.what;
            EXPECT_EQ(mesh->checked().part, nullptr) << c.what;
        });
        EXPECT_EQ(console, std::string("Invalid mesh: ") + c.line + "; nothing drawn\n") << c.what;
        // Mended and marked: taken, quietly.
        *mesh = *square();
        // Without this the mesh would go on answering with the refusal it kept.
        mesh->changed();
        EXPECT_EQ(consoleOf([&] { EXPECT_NE(mesh->checked().part, nullptr) << c.what; }), "");
    }
    auto empty = std::make_shared<c3::ArrayMesh>();
    // An empty mesh has a part with no indices, unlike a refused one, whose part is null. Callers
    // can tell the two apart.
    EXPECT_EQ(consoleOf([&] { EXPECT_TRUE(empty->checked().part->indices.empty()); }), "") << "nothing to draw is no fault";
}

TEST(ArrayMeshes, TheCopyHasNormalsIndicesBoundsAndANewSerialAtEachChange)
{
    auto mesh = std::make_shared<c3::ArrayMesh>();
    // Two triangles of a floor, counter-clockwise seen from above, unindexed.
    mesh->positions = {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -2}};
    const c3::ArrayMesh::Checked& first = mesh->checked();
    ASSERT_NE(first.part, nullptr);
    // Unindexed positions get the indices 0 to 5 in order, so what draws the copy can rely on
    // there being some.
    EXPECT_EQ(first.part->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    for (const c3::ModelVertex& v : first.part->vertices) {
        // No normals were given: these come from the winding, which is counter-clockwise about +y.
        EXPECT_NEAR(v.ny, 1, 1e-6);
        EXPECT_FALSE(first.part->hasTexCoords);
    }
    // The distance from the origin to the farthest position, (-1, 0, -2).
    EXPECT_NEAR(first.radius, std::sqrt(5.f), 1e-6);
    EXPECT_EQ(mesh->getIndices().size(), 6u);
    // Taken by value, since first refers to the mesh's own record and the next change may rewrite
    // it.
    const std::uint64_t serial = first.serial;
    EXPECT_EQ(mesh->checked().serial, serial) << "unchanged: the same copy";
    mesh->positions[5].z = -1;
    EXPECT_EQ(mesh->checked().part->vertices[5].z, -2.f) << "a change is taken only when marked";
    mesh->changed();
    EXPECT_GT(mesh->checked().serial, serial);
    EXPECT_EQ(mesh->checked().part->vertices[5].z, -1.f);
}

TEST_F(Pixels, BothRenderersDrawWhatTheArraysHeldAtTheLastChange)
{
    for (bool immediate : {true, false}) {
        canvas.world.scene.objects.clear();
        canvas.immediateMode = immediate;
        auto mesh = square();
        add(mesh, {0, 1, 0, 1}).texture->lit = false;
        frames();
        EXPECT_EQ(centre(), sf::Color(0, 255, 0)) << immediate;
        // Moves the square to x from 4 to 6, clear of the centre, so the pixel tells whether the
        // old or the new positions were drawn.
        for (v3f& p : mesh->positions)
            p.x += 5;
        frames();
        EXPECT_EQ(centre(), sf::Color(0, 255, 0)) << "not marked yet " << immediate;
        mesh->changed();
        frames();
        EXPECT_EQ(centre(), sf::Color(0, 0, 0)) << "moved away " << immediate;
    }
}

TEST_F(Pixels, SteadyArraysStayStoredAndChangingOnesAreReplacedInPlace)
{
    canvas.immediateMode = false;
    auto mesh = square();
    add(mesh, {1, 1, 1, 1});
    // A reference, so the counts read below are those after the latest draw.
    const RetainedGeometry& geometry = canvasInternals(canvas).geometry;
    frames();
    const std::size_t bytes = geometry.storedBytes();
    EXPECT_EQ(geometry.storedShapes(), 1u);
    // Each round marks a change but keeps the number of vertices, so the new data fits where the
    // old was. If every version were stored beside the last, the count and bytes would grow with
    // each frame.
    for (int frame = 0; frame < 30; ++frame) {
        mesh->positions[0].x = -1 - 0.01f * static_cast<float>(frame);
        mesh->changed();
        canvas.apply(kWidth, kHeight);
        ASSERT_EQ(geometry.storedShapes(), 1u);
        ASSERT_EQ(geometry.storedBytes(), bytes);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
