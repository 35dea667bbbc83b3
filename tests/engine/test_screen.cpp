// What is on screen: the ray under a pixel against the pixels both
// renderers draw, and screenshots of the frame shown.
#include <brasslark/engine.h>

#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
namespace c3 = Collections3d;

namespace {

// Size of the window and of the buffer readBack() fills; the two must agree, since its row
// arithmetic is built on these constants.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Must equal the clearColor set in SetUp(): a pixel counts as background only when it matches this
// exactly. The objects are red, green and white, so none is meant to come out magenta.
const sf::Color kClear(255, 0, 255);

// Pixels of the back buffer, top row first like an image.
sf::Image readBack()
{
    std::vector<sf::Uint8> rgba(kWidth * kHeight * 4), flipped(rgba.size());
    // Rows are packed without padding, because the copy below counts exactly kWidth * 4 bytes to a
    // row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's first row is the bottom one, so the rows are turned over: image row 0 starts at byte
    // 239 * 1280 = 305920 of what GL returned. Alpha is forced to 255, as sf::Color compares it
    // too and the back buffer's own alpha is of no interest.
    for (int y = 0; y < kHeight; ++y)
        for (int k = 0; k < kWidth * 4; ++k)
            flipped[y * kWidth * 4 + k] = k % 4 == 3 ? 255 : rgba[(kHeight - 1 - y) * kWidth * 4 + k];
    sf::Image image;
    image.create(kWidth, kHeight, flipped.data());
    return image;
}

c3::Object object(const std::string& name, std::shared_ptr<c3::Mesh> mesh, v3f position, v3f scale, v3f rotation,
    c3::Color color)
{
    c3::Object o;
    o.name = name;
    o.mesh = std::move(mesh);
    o.transform.position = position;
    o.transform.scale = scale;
    o.transform.rotation = rotation;
    o.texture = std::make_shared<c3::Texture>();
    o.texture->color = color;
    return o;
}

// The parameter picks the renderer, true for immediate and false for retained, so both are held to
// the same expectations.
class Screen : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The engine's settings are static, so they are given before start() and carry over from
        // one test to the next unless set again.
        Engine::fullscreen = false;
        Engine::width = kWidth;
        Engine::height = kHeight;
        Engine::windowName = "screen";
        engine.start();
        ASSERT_TRUE(Engine::window.isOpen());
        Canvas3D& c3d = Engine::c3d;
        c3d.immediateMode = GetParam();
        c3d.world.clearColor = {1, 0, 1};
        // Empties the scene first, so that the three named objects below are the whole of what a
        // ray can hit or a pixel can show.
        c3d.world.scene.clearAll();
        auto ball = std::make_shared<c3::Sphere>();
        ball->setResolution(12);
        auto house = std::make_shared<c3::Model>();
        house->path = "assets/models/house.obj";
        c3d.world.scene.add(object("red", std::make_shared<c3::Cube>(), {-1.5f, 0, 0}, {1, 0.7f, 1.2f}, {20, 30, 0}, {1, 0, 0, 1}));
        c3d.world.scene.add(object("green", ball, {1.5f, 0.3f, -1}, {1.2f, 1, 1}, {0, 0, 15}, {0, 1, 0, 1}));
        // The negative x scale mirrors the house, which turns its triangles' winding round;
        // drawing and ray casting both have to cope with that.
        c3d.world.scene.add(object("house", house, {0, 0, -4}, {-1.5f, 1.5f, 1.5f}, {0, 20, 0}, {1, 1, 1, 1}));
        c3::Camera& camera = c3d.world.camera;
        // An off-centre place, a field of view set by hand and a roll: a ray that left one of them
        // out would land on other pixels than the renderer does.
        camera.position = {0.5f, 2, 7};
        camera.fov = 60;
        camera.roll = 10;
        camera.lookAt({0, 0, -1});
    }
    // The screenshot test has already called exit() itself by the time this runs, so a second call
    // has to be harmless.
    void TearDown() override { engine.exit(); }

    // Draws the 3D layer alone into the back buffer and reads it. The
    // clear colour takes effect from the second frame.
    sf::Image draw()
    {
        Engine::c3d.apply(Engine::window, kWidth, kHeight, false);
        Engine::c3d.apply(Engine::window, kWidth, kHeight, false);
        return readBack();
    }

    Engine engine;
};

// Casts a ray through every pixel and holds the name it hits against the colour drawn there.
// Inside an object or the background the two must agree exactly; along outlines a small number of
// differences is allowed.
TEST_P(Screen, ThePixelUnderTheRayIsWhatTheRayHits)
{
    const sf::Image frame = draw();
    const c3::Scene& scene = Engine::c3d.world.scene;
    // Holds the name hit at each pixel, empty for a miss. It is filled completely before
    // comparing, since edge() also looks at neighbours to the right and below.
    std::vector<std::string> hit(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::optional<c3::RayHit> h = scene.raycast(Engine::c3d.screenRay(static_cast<float>(x), static_cast<float>(y)));
            hit[y * kWidth + x] = h ? h->name : "";
        }
    auto covered = [&](int x, int y) { return frame.getPixel(x, y) != kClear; };
    auto edge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // At the window's border the neighbour is clamped back inside: for x = 0 and dx =
                // -1 it is column 0 again, which cannot count as a difference by itself.
                const int nx = std::min(kWidth - 1, std::max(0, x + dx)), ny = std::min(kHeight - 1, std::max(0, y + dy));
                if (hit[ny * kWidth + nx] != hit[y * kWidth + x])
                    return true;
            }
        return false;
    };
    int hits[3] = {0, 0, 0}, mismatches = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::string& name = hit[y * kWidth + x];
            if (edge(x, y)) {
                // Where rasterisation and the ray may round differently.
                mismatches += covered(x, y) != !name.empty();
                continue;
            }
            ASSERT_EQ(covered(x, y), !name.empty()) << "pixel " << x << ", " << y << " ray hit '" << name << "'";
            const sf::Color c = frame.getPixel(x, y);
            // Shading changes how bright a surface is but not which channel leads, so the leading
            // channel is compared and not an exact colour. The white house has no leading channel
            // and is only counted.
            if (name == "red") {
                ++hits[0];
                EXPECT_TRUE(c.r > c.g && c.r > c.b) << x << ", " << y;
            } else if (name == "green") {
                ++hits[1];
                EXPECT_TRUE(c.g > c.r && c.g > c.b) << x << ", " << y;
            } else if (name == "house") {
                ++hits[2];
            }
        }
    // Without this the test could pass with an object out of view. The count covers pixels away
    // from outlines, out of 76800 in the window.
    for (int count : hits)
        EXPECT_GT(count, 500) << "each object fills part of the view";
    EXPECT_LT(mismatches, 40);
}

TEST_P(Screen, TheMiddlePixelLooksAlongTheCamera)
{
    c3::Camera& camera = Engine::c3d.world.camera;
    for (float yaw : {0.f, 37.f, -120.f})
        for (float pitch : {0.f, 25.f, -60.f}) {
            camera.yaw = yaw;
            camera.pitch = pitch;
            // An even size has no middle pixel: the middle is between four.
            const c3::Ray ray = Engine::c3d.screenRay(kWidth / 2 - 0.5f, kHeight / 2 - 0.5f);
            const v3f forward = camera.forward();
            EXPECT_NEAR(dot(ray.direction, forward), 1, 1e-6) << yaw << ", " << pitch;
            EXPECT_NEAR(length(ray.direction), 1, 1e-6);
            EXPECT_EQ(ray.origin.x, camera.position.x);
        }
    // The top-left corner's centre is half the field of view up, half the width left.
    camera.roll = 0;
    camera.yaw = 0;
    camera.pitch = 0;
    const c3::Ray corner = Engine::c3d.screenRay(-0.5f, -0.5f);
    // The field of view of 60 degrees is vertical, so the top edge is tan(30) = 0.577 up at
    // distance 1, and the left edge 0.577 * 320 / 240 = 0.770 out.
    const float top = std::tan(30 * 3.14159265f / 180);
    const v3f expected = normalize({-top * kWidth / kHeight, top, -1});
    EXPECT_NEAR(dot(corner.direction, expected), 1, 1e-6);
}

// However far outside the window, a pixel gives the ray through it, which
// tends to the view's side, top or bottom; a coordinate that is not finite
// gives the ray straight ahead, said once.
TEST_P(Screen, PixelsFarOutsideTheWindowStillGiveARay)
{
    c3::Camera& camera = Engine::c3d.world.camera;
    camera.yaw = camera.pitch = camera.roll = 0;
    const float x0 = kWidth / 2 - 0.5f, y0 = kHeight / 2 - 0.5f;
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        float x, y;
        v3f direction;
    };
    // Values near a float's limit of about 3.4e38, where doubling or squaring one in float
    // overflows. Pixel y grows downwards and world y upwards, so far below gives -y. Equal offsets
    // right and down give equal parts, as pixels are square.
    const Case cases[] = {
        {"far right", 3e38f, y0, {1, 0, 0}},
        {"far left", -3e38f, y0, {-1, 0, 0}},
        {"far below", x0, 3e38f, {0, -1, 0}},
        {"far above, a little less far", x0, -1e20f, {0, 1, 0}},
        {"down and right alike", 1e30f, 1e30f, {s, -s, 0}},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const c3::Ray ray = Engine::c3d.screenRay(c.x, c.y);
        EXPECT_NEAR(dot(ray.direction, c.direction), 1, 1e-6) << ray.direction.x << ", " << ray.direction.y << ", "
                                                            << ray.direction.z;
        EXPECT_NEAR(length(ray.direction), 1, 1e-6);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a ray that can be given is no fault";

    // Turned away from the default direction, so that the fallback must really use the camera and
    // cannot pass by returning a fixed -z.
    camera.yaw = 30;
    camera.pitch = -20;
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    testing::internal::CaptureStderr();
    // A bad x, a bad y and both at once. The exact comparison after the loop wants a single line
    // for the three calls.
    for (const auto& [x, y] : {std::pair{nan, y0}, std::pair{x0, inf}, std::pair{-inf, nan}}) {
        const c3::Ray ray = Engine::c3d.screenRay(x, y);
        EXPECT_EQ(ray.origin.x, camera.position.x);
        EXPECT_NEAR(dot(ray.direction, camera.forward()), 1, 1e-6);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "screenRay at a pixel that is not finite: the ray straight ahead of the camera instead\n");
}

TEST_P(Screen, AScreenshotIsTheFrameShown)
{
    const char* base = std::getenv("TMPDIR");
    const fs::path dir = fs::path(base ? base : "/tmp") / ("brasslark-shot-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const sf::Image drawn = draw();
    // The reference was read before this swap, since the back buffer's contents are undefined once
    // it has been shown; the screenshot is taken after it.
    Engine::window.display();
    GLint readBuffer = 0;
    // Puts the read buffer in a known state, so the query after screenshot() can tell whether it
    // was put back.
    glReadBuffer(GL_BACK);

    const fs::path path = dir / "frame.png";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Engine::screenshot(path.string()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "success is silent";
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    EXPECT_EQ(readBuffer, GL_BACK) << "GL's read state is left as found";
    sf::Image saved;
    ASSERT_TRUE(saved.loadFromFile(path.string()));
    ASSERT_EQ(saved.getSize(), sf::Vector2u(kWidth, kHeight));
    // Differences are counted and checked once; a check at each pixel could print thousands of
    // failures for one fault.
    int different = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x)
            different += saved.getPixel(x, y) != drawn.getPixel(x, y);
    EXPECT_EQ(different, 0);
    const sf::Image image = Engine::screenshotImage();
    EXPECT_EQ(image.getPixel(0, 0), kClear);

    // A NUL byte ends the name the file system is given: "cut\0.png" would
    // be written as "cut".
    const std::string nulInName = (dir / "cut").string() + std::string("\0.png", 5);
    // An empty message marks a name that must succeed; otherwise it is a part of the one line
    // expected on stderr.
    struct Bad {
        std::string path, message;
    } bad[] = {
        {(dir / "no_such_folder" / "x.png").string(), "Cannot save the screenshot: "},
        {dir.string() + "/", "the name must end in .png"},
        {(dir / "frame.jpg").string(), "the name must end in .png"},
        {"", "the name must end in .png"},
        {nulInName, "Screenshot not saved: " + (dir / "cut").string() + ": a NUL byte cuts the name short there"},
        {dir.string() + "/.png", ""},
    };
    fs::create_directories(dir / "taken.png");  // a folder where the file would go
    for (const Bad& b : bad) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = Engine::screenshot(b.path);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (b.message.empty()) {
            EXPECT_TRUE(ok) << "a file named .png is a file like any other";
            continue;
        }
        EXPECT_FALSE(ok) << b.path;
        EXPECT_NE(err.find(b.message), std::string::npos) << b.path << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line, none of SFML's: " << err;
        EXPECT_EQ(out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "cut")) << "nothing written under the name cut short";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Engine::screenshot((dir / "taken.png").string()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot save the screenshot"), std::string::npos);

    // Closes the window on purpose: from here both screenshot calls must report failure, one with
    // false and the other with an empty image.
    engine.exit();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Engine::screenshot((dir / "closed.png").string()));
    EXPECT_EQ(Engine::screenshotImage().getSize(), sf::Vector2u(0, 0));
    const std::string closed = testing::internal::GetCapturedStderr();
    EXPECT_NE(closed.find("Cannot take a screenshot: the window is not open"), std::string::npos) << closed;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, Screen, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Immediate" : "Retained"; });

} // namespace
