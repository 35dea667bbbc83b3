// Visibility culling: the view volume's box test, and the property that
// matters to a player: an object the renderer skips would not have put a
// single pixel on screen.
#include <brasslark/canvas3d.h>
#include "frame/frustum.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace c3 = Collections3d;

namespace {

// glFrustum(-1, 1, -1, 1, 1, 100) and a view that looks down -z from the origin.
void perspective(double m[16])
{
    const double n = 1, f = 100;
    const double values[16] = {n, 0, 0, 0, 0, n, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    for (int i = 0; i < 16; ++i)
        m[i] = values[i];
}

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct BoxCase {
    const char* what;
    double c[3], e[3];
    bool outside;
};

TEST(Frustum, BoxesAgainstASimplePerspective)
{
    double projection[16];
    perspective(projection);
    Frustum frustum;
    frustum.set(projection, kIdentity, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const BoxCase cases[] = {
        {"straight ahead", {0, 0, -10}, {1, 1, 1}, false},
        {"behind the eye", {0, 0, 10}, {1, 1, 1}, true},
        {"around the eye", {0, 0, 0}, {1, 1, 1}, false},
        {"just left of the left plane", {-13.5, 0, -10}, {2, 1, 1}, true},
        {"touching the left plane", {-13, 0, -10}, {2, 1, 1}, false},
        {"above the top plane", {0, 30, -10}, {1, 1, 1}, true},
        {"beyond the far plane", {0, 0, -110}, {1, 1, 1}, true},
        {"across the far plane", {0, 0, -100.5}, {1, 1, 1}, false},
        {"in front of the near plane", {0, 0, -0.2}, {0.1, 0.1, 0.1}, true},
        {"flat box inside", {0, 0, -5}, {0, 0, 0}, false},
        {"flat box behind", {0, 0, 5}, {0, 0, 0}, true},
        {"NaN centre", {nan, 0, -10}, {1, 1, 1}, false},
        {"NaN extent behind", {0, 0, 10}, {nan, 1, 1}, false},
        {"infinite extent", {0, 0, 10}, {inf, 1, 1}, false},
        {"huge and behind", {0, 0, 1e35}, {1, 1, 1}, false},
    };
    for (const BoxCase& k : cases)
        EXPECT_EQ(frustum.outside(k.c[0], k.c[1], k.c[2], k.e[0], k.e[1], k.e[2]), k.outside) << k.what;

    // With depth clamping the near and far planes hold nothing back.
    frustum.set(projection, kIdentity, false);
    EXPECT_FALSE(frustum.outside(0, 0, -110, 1, 1, 1));
    EXPECT_TRUE(frustum.outside(0, 30, -10, 1, 1, 1));
}

// The shape test against its own geometry: a turned cube is outside only
// when all its corners are beyond one plane, an ellipsoid only when its
// surface is; the box around either may reach in where the shape does not.
TEST(Frustum, ShapesAreOutsideExactlyWhenTheirOwnPointsAre)
{
    double projection[16];
    perspective(projection);
    Frustum frustum;
    frustum.set(projection, kIdentity, true);
    // The left plane: x = z (z negative). Its outward normal points along -x and +z.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    int boxWouldDraw = 0, shapeSkips = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool box = trial % 2 == 0;
        // A turned, scaled placement near the left plane at z = -10.
        double linear[3][3];
        const double ax = unit(random) * 3, ay = unit(random) * 3, az = unit(random) * 3;
        const double s[3] = {0.2 + std::fabs(unit(random)) * 2, 0.2 + std::fabs(unit(random)) * 2, 0.05 + std::fabs(unit(random))};
        const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az), sz = std::sin(az);
        const double r[3][3] = {{cy * cz, -cy * sz, sy}, {sx * sy * cz + cx * sz, -sx * sy * sz + cx * cz, -sx * cy},
            {-cx * sy * cz + sx * sz, cx * sy * sz + sx * cz, cx * cy}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                linear[i][j] = s[i] * r[i][j];
        const double offset[3] = {-10 - 2.5 + unit(random) * 2.5, unit(random), -10};
        // The box around it, and the points of the shape itself.
        double extents[3];
        for (int i = 0; i < 3; ++i) {
            extents[i] = 0;
            for (int j = 0; j < 3; ++j)
                extents[i] += box ? std::fabs(linear[i][j]) : linear[i][j] * linear[i][j];
            extents[i] = box ? extents[i] : std::sqrt(extents[i]);
        }
        double farthestIn = -1e300;   // the largest x - z over the shape: inside the left plane when >= 0
        const int samples = box ? 8 : 4000;
        for (int k = 0; k < samples; ++k) {
            double u[3];
            if (box) {
                for (int j = 0; j < 3; ++j)
                    u[j] = (k >> j) & 1 ? 1 : -1;
            } else {
                double len = 0;
                for (double& c : u) {
                    c = unit(random);
                    len += c * c;
                }
                for (double& c : u)
                    c /= std::sqrt(len);
            }
            double p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = offset[i] + linear[i][0] * u[0] + linear[i][1] * u[1] + linear[i][2] * u[2];
            farthestIn = std::max(farthestIn, p[0] - p[2]);
        }
        const bool boxOutside = frustum.outside(offset[0], offset[1], offset[2], extents[0], extents[1], extents[2]);
        const bool shapeOutside = frustum.outsideShape(offset, linear, box, 1, 0, extents);
        // Some point of the shape inside the volume: it must never be skipped.
        if (farthestIn > 1e-9) {
            ASSERT_FALSE(shapeOutside) << "trial " << trial << ": a point lies " << farthestIn << " inside";
        }
        // Clearly outside: the exact test says so (the sampled ellipsoid may
        // miss its farthest point by a little).
        if (farthestIn < (box ? -1e-3 : -0.05)) {
            EXPECT_TRUE(shapeOutside) << "trial " << trial;
            boxWouldDraw += !boxOutside;
        }
        shapeSkips += shapeOutside;
    }
    EXPECT_GT(boxWouldDraw, 100) << "the shape test skips objects the box test draws";
    EXPECT_GT(shapeSkips, 500);
}

TEST(Frustum, ViewMatrixMovesTheVolume)
{
    double projection[16];
    perspective(projection);
    // The camera moved to x = 50: the view translates world points by -50.
    double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -50, 0, 0, 1};
    Frustum frustum;
    frustum.set(projection, view, true);
    EXPECT_FALSE(frustum.outside(50, 0, -10, 1, 1, 1));
    EXPECT_TRUE(frustum.outside(0, 0, -10, 1, 1, 1));
}

// ---------------------------------------------------------------------------
// Against GL: objects near the edges of the view, each drawn alone. Whenever
// the renderer skips one, the reference stream must draw nothing for it.

class CullingNeverRemovesAPixel : public testing::Test {
protected:
    static constexpr int kSize = 48;

    void SetUp() override
    {
        ASSERT_TRUE(gl_window::open(window, kSize, kSize, "culling"));
    }

    // Lit pixels of one frame of the canvas, cleared to black.
    int litPixels(Canvas3D& canvas)
    {
        glClearColor(0, 0, 0, 1);
        canvas.world.clearColor = {0, 0, 0};
        canvas.apply(window, kSize, kSize, false);
        const std::vector<std::uint8_t> rgba = canvas_pixels::read(kSize, kSize);
        int lit = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            lit += rgba[i] || rgba[i + 1] || rgba[i + 2];
        return lit;
    }

    sf::RenderWindow window;
};

TEST_F(CullingNeverRemovesAPixel, RandomObjectsAtTheEdgesOfTheView)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::uniform_real_distribution<float> angle(-720.f, 720.f);
    Canvas3D canvas;
    // Bright enough that any covered pixel shows: a strong ambient light.
    c3::Light light;
    light.ambient = {1, 1, 1, 1};
    canvas.world.scene.lights.push_back(light);
    c3::Object object;
    object.texture = std::make_shared<c3::Texture>();
    object.texture->color = {1, 1, 1, 1};

    int culled = 0, checked = 0;
    for (int i = 0; i < 1500; ++i) {
        c3::Camera& cam = canvas.world.camera;
        cam.position = {unit(random) * 5, unit(random) * 5, unit(random) * 5};
        cam.pitch = angle(random);
        cam.yaw = angle(random);
        cam.roll = angle(random) * 0.1f;
        cam.fov = 30 + 60 * (unit(random) + 1) / 2;
        cam.nearPlane = 0.05f + (unit(random) + 1);
        cam.farPlane = cam.nearPlane + 2 + 20 * (unit(random) + 1);

        // Anywhere around the camera, sizes from flat to large, any sign.
        c3::Transform& t = object.transform;
        t.position = {cam.position.x + unit(random) * 12, cam.position.y + unit(random) * 12, cam.position.z + unit(random) * 12};
        t.scale = {unit(random) * 3, unit(random) * 3, unit(random) * 3};
        if (i % 10 == 0)
            t.scale.x = 0;
        t.rotation = {angle(random), angle(random), angle(random)};
        if (i % 2)
            object.mesh = std::make_shared<c3::Cube>();
        else
            object.mesh = std::make_shared<c3::Sphere>();
        canvas.world.scene.objects.assign(1, object);

        canvas.immediateMode = false;
        litPixels(canvas);
        if (canvas.stats.culled == 0)
            continue;
        ++culled;
        canvas.immediateMode = true;
        const int lit = litPixels(canvas);
        ++checked;
        EXPECT_EQ(lit, 0) << "skipped object " << i << " would have lit " << lit << " pixels";
    }
    // The property was tried on many skipped objects.
    EXPECT_GT(checked, 300);
    EXPECT_EQ(culled, checked);
}

} // namespace
