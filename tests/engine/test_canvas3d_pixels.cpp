// What the player would see of the 3D canvas, read back as pixels: shapes
// where the camera sees them, culling and scale, a shader file read again
// when it changes, a render target shown inside its own view, the GL
// texture cache and images upright, and the game's scene after a frame of
// SFML text through the engine's own window.
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include "canvas3d/canvas3d_internals.h"
#include "frame/view_matrices.h"
#include "render/immediate_renderer.h"
#include "shapes/shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/reference_sphere.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/walk_scene.h"
#include "tests/engine/canvas3d_fixture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace c3 = Collections3d;

namespace canvas3d_fixture {
namespace {

// ===========================================================================
// Pixels

using Pixels = GlTest;

// A new clear colour shows from the second frame on: the first frame after the change is still
// cleared with the colour before it. This is why tests that look at the background draw two frames
// after setting it.
TEST_F(Pixels, ClearColourShowsOneFrameLate)
{
    const sf::Color red(255, 0, 0), green(0, 255, 0);
    canvas.world.clearColor = {1, 0, 0};
    // Two frames bring red into place, so the late frame below has a known earlier colour to show.
    frame();
    frame();
    EXPECT_TRUE(near(readFrame(kWidth, kHeight).at(10, 10), red, 1));

    canvas.world.clearColor = {0, 1, 0};
    // The first frame after the change must still be red, and the next one green.
    frame();
    const sf::Color late = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(near(late, red, 1)) << describe(late);
    frame();
    const sf::Color now = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(near(now, green, 1)) << describe(now);
}

// The camera is moved and turned off the axes, and toWindow works out the pixel where a world
// point should land. The picture is then compared with that projection at the sphere and at two
// places where it must not be.
TEST_F(Pixels, BlueSphereAppearsWhereTheCameraSeesIt)
{
    c3::Object sphere = makeObject("esfera1", sphereMesh(32), {3, 0, 0});
    sphere.texture->setColor(3);
    canvas.world.scene.add(sphere);
    canvas.world.clearColor = {0, 0.5f, 0};
    canvas.world.camera.position = {1, 2, 9};
    canvas.world.camera.pitch = 12;
    canvas.world.camera.yaw = 10;
    canvas.world.camera.roll = 0;
    frame();
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera& cam = canvas.world.camera;

    // The projected centre has to lie within the window's width before the pixels around it can be
    // sampled.
    const auto centre = toWindow(cam, kWidth, kHeight, {3, 0, 0});
    ASSERT_GT(centre[0], 0);
    ASSERT_LT(centre[0], kWidth);
    // Around the centre, allowing for the light's small white highlight.
    int blue = 0;
    // The steps -6, -3, 0, 3 and 6 on both axes give 25 samples. At least 20 must be blue, so up
    // to five may fall on the highlight.
    for (int dx = -6; dx <= 6; dx += 3)
        for (int dy = -6; dy <= 6; dy += 3)
            blue += isBlue(pixels.at(static_cast<int>(centre[0]) + dx, static_cast<int>(centre[1]) + dy));
    EXPECT_GE(blue, 20) << "centre " << describe(pixels.at(centre));
    // Where a mirrored sphere or a camera turned the wrong way would show it.
    const sf::Color background(0, 128, 0);
    // The first point is the sphere's place with x negated. The second lies 2.5 below its centre,
    // well outside the radius of 1. The clear colour's 0.5 is 127.5 of 255, so a tolerance of 2
    // covers either rounding.
    const auto mirrored = toWindow(cam, kWidth, kHeight, {-3, 0, 0});
    EXPECT_TRUE(near(pixels.at(mirrored), background, 2)) << describe(pixels.at(mirrored));
    const auto below = toWindow(cam, kWidth, kHeight, {3, -2.5, 0});
    EXPECT_TRUE(near(pixels.at(below), background, 2)) << describe(pixels.at(below));
}

// A ball put ahead of the camera with Camera::forward() is drawn in the
// middle of the window.
TEST_F(Pixels, BallAheadOfTheCameraIsInTheMiddle)
{
    // Position and all three angles are non-zero, so forward() and the drawn view must agree on
    // the sign and order of the rotations; a mismatch would move the ball off the middle.
    c3::Camera& camera = canvas.world.camera;
    camera.position = {3, -2, 1};
    camera.pitch = 35;
    camera.yaw = -120;
    camera.roll = 25;
    c3::Object ball = makeObject("ball", sphereMesh(24), camera.position + camera.forward() * 14.f);
    ball.texture->setColor(3);
    canvas.world.scene.add(ball);
    canvas.world.clearColor = {0, 0, 0};
    frame();
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    for (int dx : {-6, 0, 6})
        for (int dy : {-6, 0, 6})
            EXPECT_TRUE(isBlue(pixels.at(kWidth / 2 + dx, kHeight / 2 + dy))) << dx << ", " << dy;
    // A radius of 1 at 14 away spans about 15 pixels of 300 at a 70 degree field of view.
    EXPECT_FALSE(isBlue(pixels.at(kWidth / 2 + 25, kHeight / 2)));
    EXPECT_FALSE(isBlue(pixels.at(kWidth / 2, kHeight / 2 - 25)));
}

// Each closed shape is seen from outside, where it must cover the middle, and then from its own
// centre, where it must vanish. The outside view matters: without it, a shape that never drew
// would pass the second half.
TEST_F(Pixels, BackFacesAreCulled)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<c3::Mesh>()> mesh;
    };
    // The meshes come from functions so that each case builds its own when its turn comes.
    const Case cases[] = {
        {"cube", [] { return std::make_shared<c3::Cube>(); }},
        {"sphere", [] { return sphereMesh(16); }},
    };
    const sf::Color background(0, 0, 255);
    canvas.world.clearColor = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Object object = makeObject("shell", c.mesh());
        // Scaled by 5, the cube reaches 5 units from the origin on each side. A camera at z 15 is
        // then 10 in front of its face, and one at the origin is well inside.
        object.transform.scale = {5, 5, 5};
        object.texture->setColor(2);
        // Assigning the whole list replaces the previous case's object, so just one shape is in
        // the scene.
        canvas.world.scene.objects = {object};

        // From outside, the faces turned to the camera cover the middle.
        canvas.world.camera = lookingDownZ({0, 0, 15});
        frame();
        frame();
        const sf::Color outside = readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2);
        EXPECT_FALSE(near(outside, background, 40)) << describe(outside);

        // From inside, every face shows its back: nothing is drawn.
        for (float yaw : {0.f, 90.f, 180.f, 270.f}) {
            // Four yaws with three pitches make twelve views, which look along every axis in both
            // directions, so a single face wound the wrong way would show.
            for (float pitch : {0.f, 90.f, -90.f}) {
                canvas.world.camera = lookingDownZ({0, 0, 0});
                canvas.world.camera.yaw = yaw;
                canvas.world.camera.pitch = pitch;
                // One frame is enough here because the blue clear colour is already in place from
                // the frames above.
                frame();
                const Frame pixels = readFrame(kWidth, kHeight);
                int drawn = 0;
                // Every fifth pixel on both axes is sampled; each one that differs from the
                // background adds one to the count.
                for (int y = 0; y < kHeight; y += 5)
                    for (int x = 0; x < kWidth; x += 5)
                        drawn += !near(pixels.at(x, y), background, 1);
                EXPECT_EQ(drawn, 0) << "yaw " << yaw << " pitch " << pitch;
            }
        }
    }
}

// A cube turned by 90 degrees about z still fills the same space, so scaling it afterwards by 5,
// 1, 5 gives a slab wide along x and thin along y. Scaling first would stand the slab upright,
// thin along x and wide along y, and both checks from the front would fail.
TEST_F(Pixels, ScaleActsAlongWorldAxesAfterTheRotation)
{
    c3::Object slab = makeObject("slab", std::make_shared<c3::Cube>());
    slab.transform.scale = {5, 1, 5};
    slab.transform.rotation = {0, 0, 90};
    slab.texture->setColor(2);
    canvas.world.scene.add(slab);
    canvas.world.clearColor = {0, 0, 1};
    const sf::Color background(0, 0, 255);

    // From the front: wide along x, thin along y.
    canvas.world.camera = lookingDownZ({0, 0, 25});
    frame();
    frame();
    Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera front = canvas.world.camera;
    // The wide tolerance of 40 asks for a clearly different colour, whatever shade the lighting
    // gives the red.
    auto covered = [&](sf::Color c) { return !near(c, background, 40); };
    // The front face lies at z 5 and spans x from -5 to 5 but y only from -1 to 1. So x of 4 is on
    // the slab and y of 3 is past its edge.
    for (double x : {-4.0, 0.0, 4.0})
        EXPECT_TRUE(covered(pixels.at(toWindow(front, kWidth, kHeight, {x, 0, 5})))) << "x " << x;
    for (double y : {-3.0, 3.0})
        EXPECT_TRUE(near(pixels.at(toWindow(front, kWidth, kHeight, {0, y, 5})), background, 1)) << "y " << y;

    // From above: wide along both x and z.
    canvas.world.camera = lookingDownZ({0, 25, 0});
    // From y 25, a pitch of 90 looks straight down on the top face at y 1. Points up to 4 along x
    // and z are on it, and x of 6 is beyond its edge at 5.
    canvas.world.camera.pitch = 90;
    frame();
    pixels = readFrame(kWidth, kHeight);
    const c3::Camera above = canvas.world.camera;
    for (const Vec3 p : {Vec3{-4, 1, 0}, Vec3{4, 1, 0}, Vec3{0, 1, -4}, Vec3{0, 1, 4}, Vec3{3.5, 1, 3.5}})
        EXPECT_TRUE(covered(pixels.at(toWindow(above, kWidth, kHeight, p)))) << p[0] << ", " << p[2];
    EXPECT_TRUE(near(pixels.at(toWindow(above, kWidth, kHeight, {6, 1, 0})), background, 1));
}

// setResolution accepts 1, and drawing such a sphere must simply leave the background untouched.
// The scale of 3 would make any stray triangle easier to hit with the samples.
TEST_F(Pixels, SphereOfResolutionOneShowsNothing)
{
    c3::Object sphere = makeObject("flat", sphereMesh(1));
    sphere.transform.scale = {3, 3, 3};
    canvas.world.scene.add(sphere);
    canvas.world.clearColor = {0, 0, 1};
    canvas.world.camera = lookingDownZ({0, 0, 10});
    for (float pitch : {0.f, 60.f}) {
        canvas.world.camera.pitch = pitch;
        frame();
        frame();
        const Frame pixels = readFrame(kWidth, kHeight);
        int drawn = 0;
        // Every second pixel in both directions is compared with the blue background.
        for (int y = 0; y < kHeight; y += 2)
            for (int x = 0; x < kWidth; x += 2)
                drawn += !near(pixels.at(x, y), sf::Color(0, 0, 255), 1);
        EXPECT_EQ(drawn, 0) << "pitch " << pitch;
    }
}

// A stage read from a file is read again when the file changes: the next
// frame draws with the new text; an edit that does not compile is said once
// and the program that worked is kept.
TEST_F(Pixels, AShaderFileEditedOnDiskIsUsedFromTheNextFrameAndABrokenEditKeepsTheLast)
{
    // The shader lives in a temporary folder, so the test can rewrite it while the object keeps
    // the same path.
    TempFolder folder("shader");
    const std::string path = folder.file("flat.frag");
    // Captured by reference and raised on each write, the counter dates the first text one second
    // ahead of the clock, the second two, and so on. The file's time thus moves on even when the
    // writes come within the same tick.
    int edits = 0;
    // The red and the green text are of one length: the file's time alone
    // tells those apart, so each edit is dated a second after the last.
    const auto write = [&](const std::string& colour) {
        // The unnamed stream is closed at the end of this statement, before the time is set. A
        // stream still open could write its text later and replace the chosen time.
        std::ofstream(path) << "#version 120\nvoid main() { gl_FragColor = vec4(" << colour << ", 1.0); }\n";
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++edits));
    };
    write("1.0, 0.0, 0.0");
    // With the camera at the origin and all angles zero, the view runs along negative z. The
    // cube's near face at z -4 therefore covers the middle pixel.
    c3::Object cube = makeObject("cube", std::make_shared<c3::Cube>(), {0, 0, -5});
    cube.texture->shader = c3::Shader::fromFiles("", path);
    canvas.world.scene.add(cube);
    canvas.world.clearColor = {0, 0, 0};
    canvas.world.camera.position = {0, 0, 0};
    canvas.world.camera.pitch = canvas.world.camera.yaw = canvas.world.camera.roll = 0;
    // Each call reads the frame again, so the same helper serves after every edit.
    const auto middle = [&] { return readFrame(kWidth, kHeight).at(kWidth / 2, kHeight / 2); };
    const sf::Color red(255, 0, 0), green(0, 255, 0);

    // The first frame compiles the shader and must say nothing. One frame is enough because the
    // middle pixel belongs to the cube and not to the background.
    EXPECT_EQ(consoleOf([&] { frame(); }), "");
    EXPECT_TRUE(near(middle(), red, 1)) << describe(middle());
    write("0.0, 1.0, 0.0");
    frame();
    EXPECT_TRUE(near(middle(), green, 1)) << describe(middle()) << " drawn after the file changed";

    // The extra parenthesis closes vec4 early and leaves one too many at the end, so this text
    // cannot compile.
    write("0.0, 0.0, 1.0)");
    // Both frames run inside one capture: the first meets the broken text, and the second shows
    // that the same failure is not reported again.
    const std::string said = consoleOf([&] {
        frame();
        frame();
    });
    EXPECT_NE(said.find("Shader " + path + ": the fragment stage " + path + " did not compile:"), std::string::npos) << said;
    EXPECT_NE(said.find("; the program that worked is kept"), std::string::npos) << said;
    // The inner search finds the first report and the outer one starts a character after it, so a
    // result other than npos would mean a second report.
    EXPECT_EQ(said.find("did not compile", said.find("did not compile") + 1), std::string::npos) << "said once: " << said;
    // Still green, the colour of the last text that compiled; neither the broken blue nor an empty
    // picture may appear.
    EXPECT_TRUE(near(middle(), green, 1)) << describe(middle());
}

// A surface showing a render target inside the view that draws it gets the
// previous frame's picture there, which is said once; a view that does not
// see the surface says nothing, whether the canvas culls or draws every
// object (immediateMode).
TEST_F(Pixels, ATargetShownInItsOwnViewIsSaidOnceAndOnlyWhenTheViewSeesIt)
{
    // The cases cross the two drawing modes with a view towards the screen and one away from it.
    // Only the direction may decide whether the line is printed.
    struct Case {
        const char* name;
        bool immediate;
        float yaw;
        bool said;
    };
    const Case cases[] = {
        {"culling, looking at the screen", false, 0, true},
        {"culling, looking away", false, 180, false},
        {"drawing everything, looking at the screen", true, 0, true},
        {"drawing everything, looking away", true, 180, false},
    };
    const std::string line = "Render target monitor is shown inside its own view: it shows the previous frame's picture there\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Canvas and target are new for each case, so a message already given in one case cannot
        // silence the next.
        Canvas3D own;
        own.immediateMode = c.immediate;
        auto picture = std::make_shared<c3::RenderTarget>(32, 32);
        picture->name = "monitor";
        c3::Object screen = makeObject("screen", std::make_shared<c3::Cube>(), {0, 0, -5});
        // The same target is the picture on the cube and, below, the place the view draws into.
        // That makes the loop the message speaks of.
        screen.texture->renderTarget = picture;
        own.world.scene.add(screen);
        c3::View drawing;
        drawing.target = picture;
        drawing.camera.position = {0, 0, 0};
        drawing.camera.pitch = drawing.camera.roll = 0;
        // The cube stands at z -5, so a yaw of 0 faces it and a yaw of 180 puts it behind the
        // camera.
        drawing.camera.yaw = c.yaw;
        own.world.views = {drawing};
        // Three frames are captured as one text and compared whole, so a line repeated in each
        // frame would fail as surely as a missing one.
        EXPECT_EQ(consoleOf([&] {
            for (int k = 0; k < 3; ++k)
                own.apply(kWidth, kHeight);
        }),
            c.said ? line : "");
    }
}

// ===========================================================================
// GL texture cache

using TextureCache = GlTest;

// The image's first row is its top, while GL counts texture rows from the bottom, so the upload
// has to turn the rows over. Six different colours, two of them with their own alpha, show up a
// swapped row, column or channel.
TEST_F(TextureCache, LoadTextureToGLUploadsTheImageBottomRowFirst)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    sf::Image image;
    image.create(3, 2);
    const sf::Color top[3] = {sf::Color(10, 20, 30), sf::Color(40, 50, 60), sf::Color(70, 80, 90, 100)};
    const sf::Color bottom[3] = {sf::Color(110, 120, 130), sf::Color(140, 150, 160), sf::Color(170, 180, 190, 200)};
    for (unsigned x = 0; x < 3; ++x) {
        image.setPixel(x, 0, top[x]);
        image.setPixel(x, 1, bottom[x]);
    }
    writeImage(image, "small.png");

    // Texturing is switched off here and on before the second load further down, to show that
    // loading leaves the switch as it found it.
    glDisable(GL_TEXTURE_2D);
    GLuint id = 0;
    const std::string out = stdoutOf([&] { id = canvas.loadTextureToGL("small.png", 5); });
    EXPECT_EQ(out, "");
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(glIsTexture(id));
    // The new texture stays bound after the call, and the parameter and texel queries below rely
    // on that, since they read whatever is bound.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), id);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // This call bypasses the cache: it returns a GL name and records nothing, so the caller keeps
    // the only note of it.
    EXPECT_TRUE(canvas.textures.empty());

    GLint value = 0;
    const std::pair<GLenum, GLint> parameters[] = {{GL_TEXTURE_WRAP_S, GL_REPEAT}, {GL_TEXTURE_WRAP_T, GL_REPEAT},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR}};
    for (const auto& [name, expected] : parameters) {
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        EXPECT_EQ(value, expected) << "parameter " << name;
    }
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 3);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 2);
    // GL reports a width of 0 for a level that was never defined.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 0) << "no mipmaps";

    std::vector<std::uint8_t> texels(3 * 2 * 4);
    // Rows must follow each other without padding for the offsets below. A row is 3 times 4, or 12
    // bytes, so the second starts at byte 12; an alignment of 8 left by earlier code would move it
    // to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    for (unsigned x = 0; x < 3; ++x) {
        const sf::Color row0(texels[x * 4], texels[x * 4 + 1], texels[x * 4 + 2], texels[x * 4 + 3]);
        const sf::Color row1(texels[12 + x * 4], texels[12 + x * 4 + 1], texels[12 + x * 4 + 2], texels[12 + x * 4 + 3]);
        EXPECT_EQ(row0, bottom[x]) << "texel " << x << ", 0 is " << describe(row0);
        EXPECT_EQ(row1, top[x]) << "texel " << x << ", 1 is " << describe(row1);
    }

    // Every call makes a new texture, and the cache later loads its own.
    glEnable(GL_TEXTURE_2D);
    // A second call with the same path and variant does not reuse the first texture, unlike
    // loadCanvasTexture.
    const GLuint again = canvas.loadTextureToGL("small.png", 5);
    EXPECT_NE(again, id);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    // The 0 returned here is an index into canvas.textures, not a GL name; for loadTextureToGL a 0
    // means failure.
    EXPECT_EQ(canvas.loadCanvasTexture("small.png", 5), 0);
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_NE(canvas.textures[0].id, id);
    EXPECT_NE(canvas.textures[0].id, again);
}

// The key is the path as written plus the variant, with no attempt to see that two spellings lead
// to one file. Entries keep the order in which they were first requested, so an index given out
// earlier stays good.
TEST_F(TextureCache, EntriesAreKeyedByExactPathAndVariant)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    writeImage(quadrantImage(8), "a.png");
    sf::Image wide;
    wide.create(6, 4, sf::Color::Red);
    // The two names differ only in case, so the test needs a file system that tells them apart. On
    // one that does not, this write would replace the 8 by 8 image with the 6 by 4 one.
    writeImage(wide, "A.png");

    struct Request {
        const char* path;
        int variant;
        int index;
    };
    // Seven requests carry four different keys. The third finds entry 0 again, the fourth gets
    // entry 2 because "./a.png" is another text for the same file, and the last two find entries 1
    // and 3.
    const Request requests[] = {
        {"a.png", 0, 0}, {"a.png", 1, 1}, {"a.png", 0, 0}, {"./a.png", 0, 2}, {"A.png", 0, 3}, {"a.png", 1, 1}, {"A.png", 0, 3},
    };
    const std::string out = stdoutOf([&] {
        for (const Request& r : requests)
            EXPECT_EQ(canvas.loadCanvasTexture(r.path, r.variant), r.index) << r.path << " variant " << r.variant;
    });
    EXPECT_EQ(out, "");
    ASSERT_EQ(canvas.textures.size(), 4u);
    const std::tuple<std::string, int, int, int> entries[] = {
        {"a.png", 0, 8, 8}, {"a.png", 1, 8, 8}, {"./a.png", 0, 8, 8}, {"A.png", 0, 6, 4}};
    // The set drops duplicates, so a size of 4 proves that no two entries share a GL texture, not
    // even the two variants of one file.
    std::set<unsigned> ids;
    for (std::size_t i = 0; i < 4; ++i) {
        const Canvas3D::TextureGL& e = canvas.textures[i];
        EXPECT_EQ(std::make_tuple(e.path, e.variant, e.width, e.height), entries[i]) << "entry " << i;
        EXPECT_NE(e.id, 0u);
        EXPECT_TRUE(glIsTexture(e.id));
        ids.insert(e.id);
    }
    EXPECT_EQ(ids.size(), 4u) << "one GL texture per entry";
}

TEST_F(TextureCache, HitTouchesNeitherTheFileNorGL)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    writeImage(quadrantImage(8), "a.png");
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);
    // With the file gone, a request that went back to the disk would fail and print an error.
    std::filesystem::remove("a.png");

    // Unbinding first makes a hidden bind visible: the binding must still be 0 after the hits.
    // Finding an entry and binding it are separate steps, the second done by applyCanvasTexture.
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::string out = stdoutOf([&] {
        EXPECT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
        EXPECT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);
    });
    EXPECT_EQ(out, "");
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(canvas.textures.size(), 2u);

    // A different key for the vanished file now fails.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("a.png", 2), -1); }), "Erro ao carregar: a.png\n");
}

// A failed load is not remembered, so each request tries the file again and reports again. The two
// loaders signal failure differently: loadTextureToGL with the name 0, loadCanvasTexture with the
// index -1.
TEST_F(TextureCache, MissingImageReportsOnEveryRequestAndCachesNothing)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadTextureToGL("missing.png", 0), 0u); }), "Erro ao carregar: missing.png\n");
        EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("missing.png", 0), -1); }), "Erro ao carregar: missing.png\n");
    }
    EXPECT_TRUE(canvas.textures.empty());

    // Not an image at all.
    {
        std::FILE* f = std::fopen("text.png", "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image\n", f);
        // Closing writes the text out, so the loader meets a file that exists but cannot be
        // decoded.
        std::fclose(f);
    }
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("text.png", 0), -1); }), "Erro ao carregar: text.png\n");

    // Drawn every frame: both lines every frame, texturing off.
    c3::Object object = makeObject("cubo1", std::make_shared<c3::Cube>());
    object.texture->setTexture("missing.png", 0);
    canvas.world.scene.add(object);
    for (int f = 0; f < 2; ++f) {
        // Texturing is switched on before each frame so that the check after the loop proves the
        // frame turned it off. The first line of output comes from the failed load, the second
        // from applying its index of -1.
        glEnable(GL_TEXTURE_2D);
        EXPECT_EQ(stdoutOf([&] { frame(); }), "Erro ao carregar: missing.png\nDesabilitando textura\n") << "frame " << f;
    }
    EXPECT_TRUE(canvas.textures.empty());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// An index outside the cache prints a line and disables texturing but leaves the binding alone. A
// valid one is silent, binds its entry and enables texturing.
TEST_F(TextureCache, InvalidIndexTurnsTexturingOff)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    writeImage(quadrantImage(8), "a.png");
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 0), 0);
    ASSERT_EQ(canvas.loadCanvasTexture("a.png", 1), 1);

    // With two entries, 2 is the first index past the end. The extreme values would catch a check
    // that overflows or tests only one side.
    for (int index : {-1, 2, 3, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE("index " + std::to_string(index));
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, canvas.textures[0].id);
        EXPECT_EQ(stdoutOf([&] { canvas.applyCanvasTexture(index); }), "Desabilitando textura\n");
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[0].id);
    }
    // Entry 0 is still bound from the loop above, so starting with 1 makes the first bind a real
    // change, and going back to 0 makes the second one too.
    for (int index : {1, 0}) {
        glDisable(GL_TEXTURE_2D);
        EXPECT_EQ(stdoutOf([&] { canvas.applyCanvasTexture(index); }), "");
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[static_cast<std::size_t>(index)].id);
    }
}

// A texture with an image is loaded through the cache under its own variant and bound. One without
// an image turns texturing off and, unlike a bad index, prints nothing.
TEST_F(TextureCache, ObjectTextureBindsItsImageOrSilentlyTurnsTexturingOff)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    writeImage(quadrantImage(8), "a.png");
    c3::Texture surface;
    surface.setTexture("a.png", 4);
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(stdoutOf([&] { canvas.applyObjectTexture(surface); }), "");
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_EQ(canvas.textures[0].variant, 4);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), canvas.textures[0].id);

    // Setting a colour clears the path, so the surface no longer has an image, but the entry
    // loaded for it stays in the cache.
    surface.setColor(2);
    EXPECT_EQ(stdoutOf([&] { canvas.applyObjectTexture(surface); }), "");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(canvas.textures.size(), 1u);
}

// Decoding succeeds and only the GL upload is refused, which is handled unlike a missing file: the
// error is printed, yet the texture name is kept and cached. Later requests then find the entry
// and do not repeat the failing upload.
TEST_F(TextureCache, UploadErrorIsReportedAndTheTextureStillCached)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    // One pixel wider than GL accepts.
    sf::Image tooWide;
    // A height of 1 keeps the image small in memory although its width is over the limit.
    tooWide.create(static_cast<unsigned>(maxSize) + 1, 1, sf::Color::White);
    writeImage(tooWide, "wide.png");

    // The start value of -2 is neither an index nor the -1 of a failed load, so the check below
    // sees only what the call returned.
    int index = -2;
    const std::string out = stdoutOf([&] { index = canvas.loadCanvasTexture("wide.png", 0); });
    EXPECT_EQ(out, "Erro OpenGL ao carregar textura: " + std::to_string(GL_INVALID_VALUE) + "\n");
    EXPECT_EQ(index, 0);
    ASSERT_EQ(canvas.textures.size(), 1u);
    EXPECT_NE(canvas.textures[0].id, 0u);
    // The entry records the size of the image as read, even though GL did not accept it.
    EXPECT_EQ(canvas.textures[0].width, maxSize + 1);
    EXPECT_EQ(canvas.textures[0].height, 1);
    // Found again without another report.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(canvas.loadCanvasTexture("wide.png", 0), 0); }), "");
}

TEST_F(TextureCache, CubeFrontShowsTheImageUpright)
{
    TempFolder dir("c3d", TempFolder::WorkIn);
    writeImage(quadrantImage(64), "quadrants.png");
    c3::Object cube = makeObject("cubo1", std::make_shared<c3::Cube>());
    cube.texture->setTexture("quadrants.png", 0);
    canvas.world.scene.add(cube);
    canvas.world.camera = lookingDownZ({0, 0, 5});
    frame();
    const Frame pixels = readFrame(kWidth, kHeight);
    const c3::Camera& cam = canvas.world.camera;
    // The cube's front face lies at z 1 and spans -1 to 1, so points at 0.5 either way are the
    // centres of the image's four quarters, far from the blended edges.
    const sf::Color topLeft = pixels.at(toWindow(cam, kWidth, kHeight, {-0.5, 0.5, 1}));
    const sf::Color topRight = pixels.at(toWindow(cam, kWidth, kHeight, {0.5, 0.5, 1}));
    const sf::Color bottomLeft = pixels.at(toWindow(cam, kWidth, kHeight, {-0.5, -0.5, 1}));
    const sf::Color bottomRight = pixels.at(toWindow(cam, kWidth, kHeight, {0.5, -0.5, 1}));
    EXPECT_TRUE(isRed(topLeft)) << describe(topLeft);
    EXPECT_TRUE(isGreen(topRight)) << describe(topRight);
    EXPECT_TRUE(isBlue(bottomLeft)) << describe(bottomLeft);
    // The fourth quarter has to be bright and neutral: red above 120, and green and blue within 12
    // of it. Comparing the channels with each other leaves room for the lighting to dim them.
    EXPECT_TRUE(bottomRight.r > 120 && near(bottomRight, sf::Color(bottomRight.r, bottomRight.r, bottomRight.r), 12))
        << describe(bottomRight);
}

// ===========================================================================
// The game's scene after a frame of SFML text, through the engine's own
// window and frame composition.

class EngineFrame : public testing::Test {
protected:
    void SetUp() override
    {
        // The size and mode are static settings of Engine and are given before start(), which
        // brings up the window the tests draw in.
        Engine::width = kWidth;
        Engine::height = kHeight;
        Engine::fullscreen = false;
        Engine::showFPS = false;
        engine.start();
        // A failed ASSERT in SetUp keeps the test body from running, so no GL call is made without
        // a window. Making the window active directs the test's own GL calls to its context.
        ASSERT_TRUE(Engine::window.isOpen());
        ASSERT_TRUE(Engine::window.setActive(true));
    }
    void TearDown() override
    {
        // The GUI and the scene are static members and outlive this fixture's engine object, so
        // they are emptied here or the next test would start with their contents.
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::c3d.world.scene.clearAll();
        Engine::window.close();
    }

    Engine engine;
};

TEST_F(EngineFrame, SceneKeepsItsColoursAndImageAfterSfmlText)
{
    // The walk scene itself: its hint text, the checker cube, the dark slab
    // and the blue sphere.
    walk_scene::build();
    Engine::c2d.update();
    // This green is far from the blue of the sphere and the greys of the slab, so background
    // cannot be mistaken for either.
    Engine::c3d.world.clearColor = {0.1f, 0.7f, 0.1f};
    c3::Camera& cam = Engine::c3d.world.camera;
    cam = lookingDownZ({0.5f, 2.5f, 5.5f});
    cam.pitch = 25;

    // Two whole frames: 3D, SFML's reset, the text, presentation.
    Engine::display();
    // The second frame begins with the state that the first one's text left in GL, which is how
    // every frame but the first begins in the game.
    Engine::display();
    // The 3D layer ran in them (its clear colour is in place), and the text
    // left SFML's texture matrix behind, as it does in the game.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    expectNear(clear, {0.1, 0.7, 0.1, 1}, 1e-6, "clear colour");
    // This is the test's precondition. The 3D pass has to cope with a leftover texture matrix, and
    // with an identity matrix there would be nothing to cope with and the checks below would prove
    // little.
    ASSERT_FALSE(isIdentity(readMatrix(GL_TEXTURE_MATRIX))) << "the text no longer leaves a texture matrix";

    // The 3D layer is drawn once more on its own, straight after the text, so the pixels read back
    // have no text over them.
    Engine::c3d.apply(kWidth, kHeight);
    const Frame pixels = readFrame(kWidth, kHeight);

    // The blue sphere.
    const auto centre = toWindow(cam, kWidth, kHeight, {3, 0, 0});
    int blue = 0;
    // Five steps on each axis give 25 samples, of which 20 must be blue; the rest may fall on the
    // highlight.
    for (int dx = -4; dx <= 4; dx += 2)
        for (int dy = -4; dy <= 4; dy += 2)
            blue += isBlue(pixels.at(static_cast<int>(centre[0]) + dx, static_cast<int>(centre[1]) + dy));
    EXPECT_GE(blue, 20) << "centre " << describe(pixels.at(centre));

    // The dark grey slab, on its top face in front of the cube.
    for (const Vec3 p : {Vec3{-2.5, -1, 2.5}, Vec3{0, -1, 3}, Vec3{-3.5, -1, 0}}) {
        const sf::Color c = pixels.at(toWindow(cam, kWidth, kHeight, p));
        // The slab must be neutral, with green and blue within 6 of red, and dark but not black.
        // The background fails this at once, its green being about 178 against a red of about 26.
        EXPECT_TRUE(c.r > 15 && c.r < 140 && near(c, sf::Color(c.r, c.r, c.r), 6))
            << "slab at (" << p[0] << ", " << p[2] << "): " << describe(c);
    }

    // The checker on the cube's front: the centres of one row of cells.
    std::set<std::tuple<int, int, int>> colours;
    for (int cell = 0; cell < 8; ++cell) {
        // The face is 2 wide with 8 cells, so the centres run from -0.875 for cell 0 to 0.875 for
        // cell 7. The height 2 * 4.5 / 8 - 1 is 0.125, the middle of the fifth row from the
        // bottom.
        const double x = -1 + 2 * (cell + 0.5) / 8;
        const sf::Color c = pixels.at(toWindow(cam, kWidth, kHeight, {x, 2 * 4.5 / 8 - 1, 1}));
        // Dividing by 24 puts close shades in one group, for example 200 and 210 both in group 8,
        // so small differences in lighting rarely count as new colours.
        colours.insert({c.r / 24, c.g / 24, c.b / 24});
    }
    // Eight cells must give at least five groups. If the leftover matrix squeezed the image
    // coordinates together, the samples would fall on nearly the same spot and give far fewer.
    EXPECT_GE(colours.size(), 5u) << "the cube shows no checker";
}

} // namespace
} // namespace canvas3d_fixture
