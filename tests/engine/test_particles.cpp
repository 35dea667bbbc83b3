// Particle emitters (their fixed-step simulation, no GL) and billboards and
// particles as the reference renderer draws them: facing the camera at their
// world size, blended or added, farthest first, tested against the scene's
// depth without writing it, faded by fog as light that adds should be.
#include <brasslark/canvas3d.h>
#include <brasslark/engine.h>
#include "canvas3d/canvas3d_internals.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/gl_window.h"
#include "tests/support/canvas_pixels.h"
#include "tests/support/stdout_capture.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace c3 = Collections3d;

namespace {

// One step is 0.016 s, so a rate of 62.5 a second lets out exactly one particle a step and a rate
// of 100 lets out 1.6. The expected counts below are worked out from this.
constexpr float kStep = 0.016f;
constexpr double kDegree = 3.141592653589793 / 180;

// Angle in degrees from the normalised dot product. Rounding can push the ratio a hair past 1 for
// parallel vectors, where acos would give NaN, hence the clamp. Neither vector may be zero, since
// that divides zero by zero.
double angleBetween(v3f a, v3f b)
{
    const double c = dot(a, b) / (double(length(a)) * length(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) / kDegree;
}

// An emitter whose particles neither move nor retire during a test: no velocity and a lifetime of
// 100 s. At 10000 a second, a 0.1 s step lets out 1000, well under the bound of 2000, so the
// counts depend on the rate alone.
c3::Emitter still(c3::EmitterShape shape)
{
    c3::Emitter e;
    e.shape = shape;
    e.position = {1, 2, 3};
    e.extent = {0.5f, 1, 2};
    e.velocity = {};
    e.rate = 10000;
    e.lifetime = 100;
    e.maxParticles = 2000;
    return e;
}

// ===========================================================================
// The simulation

TEST(Emitter, LetsOutItsRateCarryingTheFractionsAndKeepsRateTimesLifetimeAlive)
{
    // 100 steps of 1.6 make 160. One fewer is accepted because the carried fraction is a float and
    // may end just short of the last whole particle.
    c3::Emitter e;
    e.rate = 100;
    e.lifetime = 100;
    for (int s = 0; s < 100; ++s)
        e.step(kStep);
    // 1.6 a step: the fractions add up instead of being dropped.
    EXPECT_GE(e.particles.size(), 159u);
    EXPECT_LE(e.particles.size(), 160u);

    e.clear();
    // 0.5 / 0.016 is 31.25, so a particle is still alive after 31 steps and retires on the 32nd.
    // The steady population is then about 32 * 1.6 = 51, and the limits below leave two either
    // way.
    e.lifetime = 0.5f;
    std::size_t least = SIZE_MAX, most = 0;
    for (int s = 0; s < 200; ++s) {
        e.step(kStep);
        // The first steps only fill the emitter up. Sampling starts well after the 32 steps it
        // takes for retiring to balance emitting, otherwise the least would be the count of the
        // first step.
        if (s > 60) {
            least = std::min(least, e.particles.size());
            most = std::max(most, e.particles.size());
        }
    }
    // Each lives 32 steps (0.512 s), 1.6 let out a step.
    EXPECT_GE(least, 49u);
    EXPECT_LE(most, 53u);
    for (const c3::Particle& p : e.particles)
        EXPECT_LT(p.age, p.life);

    // Emitting off: the live ones run out their lifetime, none follow.
    e.emitting = false;
    // 40 steps are 0.64 s, longer than the 0.5 s lifetime, so even a particle let out on the last
    // emitting step has retired by the end.
    for (int s = 0; s < 40; ++s)
        e.step(kStep);
    EXPECT_TRUE(e.particles.empty());
}

TEST(Emitter, AFullEmitterWaitsWithinItsBoundAndOwesNothing)
{
    c3::Emitter e;
    // 80 particles fall due each step against a bound of 10, and the 0.1 s lifetime keeps freeing
    // places, so the emitter is refilled again and again while far more is due than fits.
    e.rate = 5000;
    e.lifetime = 0.1f;
    e.maxParticles = 10;
    for (int s = 0; s < 100; ++s) {
        e.step(kStep);
        ASSERT_LE(e.particles.size(), 10u) << "step " << s;
    }
    EXPECT_EQ(e.particles.size(), 10u);
    // Twice the bound leaves room for a vector that doubles its storage as it grows. Reserving for
    // the 80 due in a step would exceed it.
    EXPECT_LE(e.particles.capacity(), 20u) << "memory grows with the bound, not with the rate";
    // What finds no room is forgotten and at most a fraction is carried over. If the debt were
    // kept it would grow by some 70 a step and pour out as soon as the bound was raised.
    EXPECT_LT(e.pending, 1.f);

    // Lowering the bound drops the surplus at the next step.
    e.maxParticles = 4;
    e.step(kStep);
    EXPECT_LE(e.particles.size(), 4u);
}

TEST(Emitter, NewParticlesFillTheEmitterShape)
{
    struct Case {
        c3::EmitterShape shape;
        const char* what;
    };
    for (const Case& c : {Case{c3::EmitterShape::Point, "point"}, Case{c3::EmitterShape::Box, "box"},
             Case{c3::EmitterShape::Sphere, "sphere"}}) {
        c3::Emitter e = still(c.shape);
        // 10000 a second for 0.1 s is 1000 particles, enough for the statistical checks below. The
        // assertion on the count also guards the access to particles[0].
        e.step(0.1f);
        ASSERT_EQ(e.particles.size(), 1000u) << c.what;
        v3f low = e.particles[0].position, high = low;
        double farthest = 0;
        for (const c3::Particle& p : e.particles) {
            const v3f d = p.position - e.position;
            low = {std::min(low.x, p.position.x), std::min(low.y, p.position.y), std::min(low.z, p.position.z)};
            high = {std::max(high.x, p.position.x), std::max(high.y, p.position.y), std::max(high.z, p.position.z)};
            farthest = std::max(farthest, double(length(d)));
            switch (c.shape) {
            case c3::EmitterShape::Point: ASSERT_EQ(length(d), 0.f) << c.what; break;
            case c3::EmitterShape::Box:
                // The extent is measured from the centre, so {0.5, 1, 2} describes a box of 1 x 2
                // x 4. The small slack covers rounding when the emitter's position is added and
                // subtracted again.
                ASSERT_LE(std::fabs(d.x), 0.5f + 1e-5f);
                ASSERT_LE(std::fabs(d.y), 1 + 1e-5f);
                ASSERT_LE(std::fabs(d.z), 2 + 1e-5f);
                break;
            // A sphere takes its radius from extent.x alone, here 0.5; the larger y and z must
            // have no effect.
            case c3::EmitterShape::Sphere: ASSERT_LE(length(d), 0.5f + 1e-5f) << c.what; break;
            }
        }
        if (c.shape == c3::EmitterShape::Box) {
            // Spread over the whole box, each axis its own size.
            EXPECT_GT(high.x - low.x, 0.9f);
            // Each limit is 90% of the full side, here 1.8 of 2. With 1000 even samples the
            // extremes land far closer to the faces than that.
            EXPECT_GT(high.y - low.y, 1.8f);
            EXPECT_GT(high.z - low.z, 3.6f);
        }
        if (c.shape == c3::EmitterShape::Sphere) {
            // 0.48 is 0.96 of the radius. The shell beyond it holds 1 - 0.96^3, about 11% of the
            // volume, so around a hundred particles are expected there.
            EXPECT_GT(farthest, 0.48);
            // Evenly in the ball: about half of them beyond 0.79 of the radius.
            const auto outer = std::count_if(e.particles.begin(), e.particles.end(),
                [&](const c3::Particle& p) { return length(p.position - e.position) > 0.5f * 0.7937f; });
            // 0.7937 cubed is one half, so that radius splits the ball into equal volumes. Picking
            // the radius evenly would put only about 206 of 1000 outside. The standard deviation
            // is about 16, so 80 leaves five of them.
            EXPECT_NEAR(static_cast<double>(outer), 500, 80);
        }
    }
}

// The velocity gives both the axis of the cone and the speed: {0, 3, 4} has length 5. The spread
// is the half angle around that axis, so 90 is a hemisphere and 180 is every direction.
TEST(Emitter, DirectionsStayWithinTheSpreadAtTheStartingSpeed)
{
    for (float spread : {0.f, 10.f, 90.f, 180.f}) {
        c3::Emitter e = still(c3::EmitterShape::Point);
        e.velocity = {0, 3, 4};
        e.spread = spread;
        e.step(0.05f);
        ASSERT_EQ(e.particles.size(), 500u);
        double widest = 0;
        int backwards = 0;
        for (const c3::Particle& p : e.particles) {
            EXPECT_NEAR(length(p.velocity), 5, 1e-4) << "spread " << spread;
            const double angle = angleBetween(p.velocity, e.velocity);
            // acos is very steep near 1, so rounding in the float vectors shows up as a small
            // angle even at spread 0. The 0.05 degrees absorb that.
            EXPECT_LE(angle, spread + 0.05) << "spread " << spread;
            widest = std::max(widest, angle);
            backwards += angle > 90;
        }
        EXPECT_GE(widest, spread * 0.8) << "the whole cone is used";
        if (spread == 180) {
            // Over a full sphere half of the 500 directions point backwards. The standard
            // deviation is about 11, so 60 is loose enough for chance, yet fails a choice that
            // crowds around the axis.
            EXPECT_NEAR(backwards, 250, 60) << "evenly every way";
        }
    }
}

TEST(Emitter, ParticlesFallUnderGravityAndRetireAtTheirLifetime)
{
    c3::Emitter e;
    e.position = {0, 10, 0};
    e.velocity = {2, 0, 0};
    e.spread = 0;
    e.gravity = {0, -9.8f, 0};
    e.rate = 62.5f;   // one a step
    e.lifetime = 0.2f;
    // With room for one only, particles[0] stays the same particle until it retires, although
    // another falls due at each step.
    e.maxParticles = 1;
    // This step only lets the particle out, at the emitter and with age 0. It begins to move on
    // the next step, which is why the loop below counts from 1.
    e.step(kStep);
    ASSERT_EQ(e.particles.size(), 1u);
    // Velocity first, then position, per step.
    v3f v{2, 0, 0}, p{0, 10, 0};
    for (int s = 1; s <= 10; ++s) {
        e.step(kStep);
        // The order can be told apart by the tolerance: moving before accelerating would leave y
        // off by 9.8 * 0.016^2, about 0.0025, after the first step, against the 1e-4 allowed.
        v += v3f{0, -9.8f, 0} * kStep;
        p += v * kStep;
        ASSERT_EQ(e.particles.size(), 1u);
        EXPECT_NEAR(e.particles[0].position.x, p.x, 1e-4);
        EXPECT_NEAR(e.particles[0].position.y, p.y, 1e-4);
    }
    // 12 steps make 0.192 s; the 13th passes 0.2 s and the particle goes
    // (a new one takes its place at the emitter).
    e.step(kStep);
    e.step(kStep);
    EXPECT_GT(e.particles[0].age, 0.19f);
    // Retiring comes before emitting within a step, so the freed place is filled at once and the
    // count stays 1. The old particle would be at x = 13 * 0.032 = 0.416, so x = 0 with age 0
    // proves it is a new one.
    e.step(kStep);
    ASSERT_EQ(e.particles.size(), 1u);
    EXPECT_NEAR(e.particles[0].position.x, 0, 1e-6);
    EXPECT_EQ(e.particles[0].age, 0.f);
}

TEST(Emitter, TheSameSeedGivesTheSameParticles)
{
    // Runs a fresh emitter for five steps and returns its particles by value, so the runs share
    // nothing but their settings.
    auto run = [](std::uint32_t seed) {
        c3::Emitter e = still(c3::EmitterShape::Sphere);
        e.velocity = {0, 1, 0};
        e.spread = 40;
        e.seed = seed;
        for (int s = 0; s < 5; ++s)
            e.step(kStep);
        return e.particles;
    };
    const std::vector<c3::Particle> a = run(7), b = run(7), c = run(8);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared exactly, without tolerance: the same seed has to repeat the very same sequence
        // of operations.
        EXPECT_EQ(a[i].position.x, b[i].position.x);
        EXPECT_EQ(a[i].velocity.z, b[i].velocity.z);
    }
    // The seed affects where particles go and not how many there are, so another seed still gives
    // the same count.
    ASSERT_EQ(a.size(), c.size());
    EXPECT_NE(a[0].position.x, c[0].position.x);
}

TEST(Emitter, NonsenseSettingsNeitherEmitNorBreak)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture. That is why they
        // spell out the NaN and infinity instead of using the locals above.
        void (*set)(c3::Emitter&);
        float step;
        std::size_t expected;
    };
    const Case cases[] = {
        {"step NaN", [](c3::Emitter&) {}, nan, 0},
        {"negative step", [](c3::Emitter&) {}, -1, 0},
        {"infinite step", [](c3::Emitter&) {}, inf, 0},
        {"rate NaN", [](c3::Emitter& e) { e.rate = std::numeric_limits<float>::quiet_NaN(); }, 0.1f, 0},
        {"negative rate", [](c3::Emitter& e) { e.rate = -50; }, 0.1f, 0},
        {"infinite rate", [](c3::Emitter& e) { e.rate = std::numeric_limits<float>::infinity(); }, 0.1f, 0},
        {"no lifetime", [](c3::Emitter& e) { e.lifetime = 0; }, 0.1f, 0},
        {"lifetime NaN", [](c3::Emitter& e) { e.lifetime = std::numeric_limits<float>::quiet_NaN(); }, 0.1f, 0},
        {"negative bound", [](c3::Emitter& e) { e.maxParticles = -3; }, 0.1f, 0},
        {"position NaN", [](c3::Emitter& e) { e.position.y = std::numeric_limits<float>::quiet_NaN(); }, 0.1f, 0},
        {"spread NaN: straight on", [](c3::Emitter& e) { e.spread = std::numeric_limits<float>::quiet_NaN(); }, 0.1f, 100},
        {"huge bound", [](c3::Emitter& e) { e.maxParticles = INT_MAX; }, 0.1f, 100},
    };
    for (const Case& c : cases) {
        c3::Emitter e;
        // 1000 a second over a 0.1 s step gives the 100 expected where the settings are usable.
        // This baseline is set before c.set so that the case can override it.
        e.rate = 1000;
        e.velocity = {0, 1, 0};
        e.spread = 0;
        c.set(e);
        e.step(c.step);
        EXPECT_EQ(e.particles.size(), c.expected) << c.what;
        for (const c3::Particle& p : e.particles)
            EXPECT_NEAR(angleBetween(p.velocity, {0, 1, 0}), 0, 0.01) << c.what;
    }
    c3::Emitter huge;
    huge.maxParticles = INT_MAX;
    // However large maxParticles is, capacity() stops at a million. The huge bound case above
    // still emits normally, since the limit only caps it.
    EXPECT_EQ(huge.capacity(), 1000000u);
}

TEST(Emitter, TheCanvasStepsEveryEmitterByTheEngineStepAndClearAllEmptiesThem)
{
    Canvas3D canvas;
    canvas.stepSeconds = 0.5f;
    c3::Emitter e;
    e.rate = 10;
    e.lifetime = 100;
    canvas.world.scene.emitters = {e, e};
    // 10 a second over the canvas's own 0.5 s step gives 5 in both emitters, without either being
    // stepped by hand.
    canvas.update();
    EXPECT_EQ(canvas.world.scene.emitters[0].particles.size(), 5u);
    EXPECT_EQ(canvas.world.scene.emitters[1].particles.size(), 5u);

    Engine engine;
    // setStep takes milliseconds while stepSeconds is in seconds: 20 becomes 0.02. It reaches the
    // canvas shared through Engine::c3d, not the local one above.
    engine.setStep(20);
    EXPECT_FLOAT_EQ(Engine::c3d.stepSeconds, 0.02f);

    canvas.world.scene.billboards.push_back(c3::Billboard());
    canvas.world.scene.clearAll();
    EXPECT_TRUE(canvas.world.scene.emitters.empty());
    EXPECT_TRUE(canvas.world.scene.billboards.empty());
}

TEST(Emitter, ABurstLetsOutWhatAStepWouldWithTheSameRandomness)
{
    // The same emitter twice: one sprays 50 at once, the other lets 50 out
    // over one step of its rate.
    c3::Emitter stepped = still(c3::EmitterShape::Box);
    stepped.velocity = {0, 2, 0};
    stepped.spread = 60;
    stepped.rate = 100;
    // Copied before either one runs, so both start from the same seed and would draw the same
    // random numbers.
    c3::Emitter burst = stepped;
    burst.emitting = false;  // a burst needs no rate and ignores this
    burst.rate = 0;
    stepped.step(0.5f);
    ASSERT_EQ(stepped.particles.size(), 50u);
    EXPECT_EQ(burst.burst(50), 50u);
    ASSERT_EQ(burst.particles.size(), 50u);
    // Exact equality holds only if a burst draws its random numbers in the same order as a step
    // does, particle by particle. Changing that order in one path and not the other fails here.
    for (std::size_t i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(burst.particles[i].position.x, stepped.particles[i].position.x);
        EXPECT_EQ(burst.particles[i].position.z, stepped.particles[i].position.z);
        EXPECT_EQ(burst.particles[i].velocity.x, stepped.particles[i].velocity.x);
        EXPECT_EQ(burst.particles[i].velocity.y, stepped.particles[i].velocity.y);
        EXPECT_EQ(burst.particles[i].age, 0.f);
        EXPECT_EQ(burst.particles[i].life, burst.lifetime);
    }
    // The seed doubles as the running state of the generator, so it changes with each particle let
    // out. Equal seeds afterwards mean both paths consumed equally many numbers.
    EXPECT_EQ(burst.seed, stepped.seed) << "the random state moves on as a step moves it";
    EXPECT_EQ(burst.pending, 0.f) << "nothing owed to the rate";

    // The burst's particles live on as any others.
    burst.step(kStep);
    EXPECT_EQ(burst.particles.size(), 50u);
    EXPECT_FLOAT_EQ(burst.particles[0].age, kStep);
}

TEST(Emitter, ABurstStaysWithinTheBoundAndRefusesNonsense)
{
    struct Case {
        const char* what;
        void (*set)(c3::Emitter&);
        int count;
        std::size_t expected;
    };
    // The bound is 10 in these cases unless the setter changes it. A setter may burst first: after
    // 8, a request for 5 gets the 2 places left.
    const Case cases[] = {
        {"within room", [](c3::Emitter&) {}, 7, 7},
        {"no more than the room left", [](c3::Emitter& e) { e.burst(8); }, 5, 2},
        {"a full emitter", [](c3::Emitter& e) { e.burst(10); }, 5, 0},
        {"over a lowered bound", [](c3::Emitter& e) { e.burst(10); e.maxParticles = 4; }, 5, 0},
        {"none", [](c3::Emitter&) {}, 0, 0},
        {"negative count", [](c3::Emitter&) {}, -3, 0},
        {"no lifetime", [](c3::Emitter& e) { e.lifetime = 0; }, 5, 0},
        {"lifetime NaN", [](c3::Emitter& e) { e.lifetime = std::numeric_limits<float>::quiet_NaN(); }, 5, 0},
        {"position infinite", [](c3::Emitter& e) { e.position.x = std::numeric_limits<float>::infinity(); }, 5, 0},
        {"negative bound", [](c3::Emitter& e) { e.maxParticles = -1; }, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c3::Emitter e;
        e.maxParticles = 10;
        c.set(e);
        // Taken after the setter, which may already have let particles out. With 10 alive and the
        // bound lowered to 4 there is no room, and the burst neither adds any nor removes the
        // surplus.
        const std::size_t before = e.particles.size();
        EXPECT_EQ(e.burst(c.count), c.expected);
        EXPECT_EQ(e.particles.size(), before + c.expected);
    }
}

TEST(Emitter, FoundByNameInTheScene)
{
    c3::Scene scene;
    c3::Emitter sparks, smoke, sparks2;
    sparks.name = "sparks";
    smoke.name = "smoke";
    sparks2.name = "sparks";
    sparks2.rate = 7;
    scene.emitters = {smoke, sparks, sparks2};
    const c3::Scene& constScene = scene;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result points into scene.emitters rather than at a copy, so it is good only until that
    // vector is changed. The match is exact, including case.
    EXPECT_EQ(scene.findEmitter("sparks"), &scene.emitters[1]) << "the first of the name";
    EXPECT_EQ(constScene.findEmitter("smoke"), &scene.emitters[0]);
    EXPECT_EQ(scene.findEmitter("Sparks"), nullptr);
    EXPECT_EQ(constScene.findEmitter("missing"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "")
        << "a lookup prints nothing";

    // Bursting through the returned pointer has to show up in the scene's own emitter.
    scene.findEmitter("smoke")->burst(3);
    EXPECT_EQ(scene.emitters[0].particles.size(), 3u);

    // clear() is clearAll() by the verb the 2D registry shares.
    scene.add(c3::Object());
    scene.lights.emplace_back();
    scene.billboards.emplace_back();
    scene.clear();
    EXPECT_TRUE(scene.objects.empty());
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_TRUE(scene.billboards.empty());
    EXPECT_EQ(scene.findEmitter("smoke"), nullptr);
}

// ===========================================================================
// Drawn

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Each test gets its own window and canvas. It fills the scene, calls frames(), then reads the
// picture through at(), centre() and extent(), which look only at the pixels of the latest
// frames() call.
class Sprites : public testing::Test {
protected:
    void SetUp() override
    {
        // If the window cannot be opened, the fatal failure makes GoogleTest skip the test body.
        // TearDown still runs, so close() is called in that case too.
        ASSERT_TRUE(window.open(kWidth, kHeight, "sprites test"));
        canvas.immediateMode = true;
        // Mid grey leaves room to see both covering and adding, and extent() relies on it coming
        // out as exactly 128 in each channel.
        canvas.world.clearColor = {0.5f, 0.5f, 0.5f};
        canvas.world.camera = camera({0, 0, 5});
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override { window.close(); }

    // With all angles zero the camera looks along -z, so from z = 5 the origin is 5 units ahead
    // and whatever has a larger z than the camera is behind it.
    static c3::Camera camera(v3f position)
    {
        c3::Camera c;
        c.position = position;
        c.pitch = c.yaw = c.roll = 0;
        return c;
    }

    void frames() { pixels = canvas_pixels::twoFrames(canvas, kWidth, kHeight); }
    sf::Color at(int x, int y) const { return canvas_pixels::at(pixels, kWidth, x, y); }
    sf::Color centre() const { return at(kWidth / 2, kHeight / 2); }
    // Rows and columns holding a pixel other than the background.
    void extent(int& width, int& height) const
    {
        // The limits start inside out so that the first differing pixel sets all four. If nothing
        // was drawn the sizes come out negative, which no size check here accepts.
        int left = kWidth, right = -1, bottom = kHeight, top = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(x, y) != sf::Color(128, 128, 128)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::min(bottom, y);
                    top = std::max(top, y);
                }
        // Both edge columns belong to the sprite, hence the + 1.
        width = right - left + 1;
        height = top - bottom + 1;
    }

    gl_window::Surface window;
    Canvas3D canvas;
    std::vector<std::uint8_t> pixels;
};

using canvas_pixels::near;
using canvas_pixels::text;

c3::Billboard board(v3f position, c3::Color color, float width = 1, float height = 1)
{
    c3::Billboard b;
    b.position = position;
    b.color = color;
    b.width = width;
    b.height = height;
    return b;
}

TEST_F(Sprites, ABillboardFacesTheCameraAtItsWorldSizeFromAnyDirection)
{
    canvas.world.scene.billboards.push_back(board({0, 0, 0}, {1, 0, 0, 1}, 2, 1));
    // 2 x 1 units at distance 5 under a 70 degree field of view.
    const double pixelsPerUnit = kHeight / 2.0 / (5 * std::tan(35 * kDegree));
    // At 5 units, one unit covers 60 / (5 * tan 35), about 17 pixels, so the board should measure
    // about 34 by 17 from any side. Its unequal sides would reveal swapped axes.
    for (float around : {0.f, 50.f, 130.f, 250.f}) {
        for (float up : {0.f, 40.f}) {
            c3::Camera& cam = canvas.world.camera;
            // A unit direction from the two angles, scaled by 5. The distance never changes, so
            // neither may the size on screen; around 0 and up 0 give {0, 0, 5}.
            cam.position = v3f{std::sin(around * float(kDegree)) * std::cos(up * float(kDegree)), std::sin(up * float(kDegree)),
                               std::cos(around * float(kDegree)) * std::cos(up * float(kDegree))} * 5;
            cam.roll = 0;
            ASSERT_TRUE(cam.lookAt({0, 0, 0}));
            frames();
            int width = 0, height = 0;
            extent(width, height);
            EXPECT_NEAR(width, 2 * pixelsPerUnit, 2) << "around " << around << ", up " << up;
            EXPECT_NEAR(height, pixelsPerUnit, 2) << "around " << around << ", up " << up;
            EXPECT_TRUE(near(centre(), sf::Color(255, 0, 0))) << text(centre());
        }
    }
}

TEST_F(Sprites, AlphaCoversAdditiveAdds)
{
    struct Case {
        c3::Blending blending;
        sf::Color expected;
    };
    // Half-opaque red over grey 128: covering gives 0.5 * 255 + 0.5 * 128 = 191 for red and 64 for
    // the rest. Adding gives 128 + 127.5, about 255, for red and leaves the other channels at 128.
    for (const Case& c : {Case{c3::Blending::Alpha, sf::Color(191, 64, 64)}, Case{c3::Blending::Additive, sf::Color(255, 128, 128)}}) {
        canvas.world.scene.billboards = {board({0, 0, 0}, {1, 0, 0, 0.5f})};
        canvas.world.scene.billboards[0].blending = c.blending;
        frames();
        EXPECT_TRUE(near(centre(), c.expected)) << text(centre());
    }
}

TEST_F(Sprites, FarthestIsDrawnFirstWhateverTheOrderTheyAreListedIn)
{
    // Half-clear green in front of opaque red: green over red, not green
    // over the background (a hole cut by the nearer one's depth), nor red
    // (the farther one drawn last).
    const sf::Color expected(128, 128, 0);
    // The nearer board is listed first, so drawing in list order would fail. Right is half of red
    // plus half of green; green over the background alone would be about (64, 191, 64).
    canvas.world.scene.billboards = {board({0, 0, 1}, {0, 1, 0, 0.5f}), board({0, 0, -1}, {1, 0, 0, 1})};
    frames();
    EXPECT_TRUE(near(centre(), expected)) << "billboards " << text(centre());

    // The same within one emitter: its particles, young (green) near, old (red) far.
    canvas.world.scene.billboards.clear();
    c3::Emitter e;
    // The particles are placed by hand, so the emitter must not add its own.
    e.emitting = false;
    e.startColor = {0, 1, 0, 0.5f};
    e.endColor = {1, 0, 0, 1};
    e.startSize = e.endSize = 1;
    c3::Particle young, old;
    young.position = {0, 0, 1};
    old.position = {0, 0, -1};
    // Close enough to the end of its life to be drawn almost entirely in endColor, opaque red. The
    // young one stays at the start, in half-clear green.
    old.age = 0.9999f;
    e.particles = {young, old};
    canvas.world.scene.emitters = {e};
    frames();
    EXPECT_TRUE(near(centre(), expected)) << "particles " << text(centre());
}

TEST_F(Sprites, TheSceneHidesThemAndTheyLeaveTheDepthAlone)
{
    auto cube = std::make_shared<c3::Cube>();
    c3::Object wall;
    wall.mesh = cube;
    wall.texture = std::make_shared<c3::Texture>();
    wall.texture->color = {0, 0, 1, 1};
    // Unlit, so the wall shows its plain blue whatever the lighting.
    wall.texture->lit = false;
    wall.transform.position = {-1, 0, 1};
    wall.transform.scale = {1, 2, 0.1f};
    canvas.world.scene.add(wall);
    canvas.world.scene.billboards = {board({0, 0, 0}, {1, 1, 0, 1}, 3, 1)};
    frames();
    // The left of the billboard is behind the wall, its right in the open.
    const int left = kWidth / 2 - 15, right = kWidth / 2 + 15;
    // The two samples lie 15 pixels from the centre, about 0.9 units at the billboard's distance.
    // That is inside its half width of 1.5, so without the depth test both would be yellow.
    EXPECT_TRUE(near(at(left, kHeight / 2), sf::Color(0, 0, 255))) << text(at(left, kHeight / 2));
    EXPECT_TRUE(near(at(right, kHeight / 2), sf::Color(255, 255, 0))) << text(at(right, kHeight / 2));
    float depth = 0;
    glReadPixels(right, kHeight / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // 1 is the far end of the depth range, as left by clearing. The yellow just seen at this pixel
    // proves the billboard was drawn there, so any lower value would be its depth.
    EXPECT_EQ(depth, 1.f) << "billboards write no depth";
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // Starts out false, so a query that writes nothing cannot pass for success.
    GLboolean writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_TRUE(writes) << "depth writes are back on for the 2D layer and the next frame";
}

TEST_F(Sprites, InFogAddedLightFadesOutWhileBlendedColourFadesIntoTheFog)
{
    // On black, the additive sample shows the added light and nothing else.
    canvas.world.clearColor = {0, 0, 0};
    canvas.world.fog.mode = c3::FogMode::Exponential;
    canvas.world.fog.density = 0.5f;
    canvas.world.fog.color = {1, 1, 1, 1};
    // 9 units away: exp(-4.5) of it gets through.
    c3::Billboard added = board({-1, 0, -4}, {1, 0, 0, 1});
    added.blending = c3::Blending::Additive;
    c3::Billboard blended = board({1, 0, -4}, {1, 0, 0, 1});
    canvas.world.scene.billboards = {added, blended};
    frames();
    const double pixelsPerUnit = kHeight / 2.0 / (9 * std::tan(35 * kDegree));
    const int offset = static_cast<int>(pixelsPerUnit);
    const sf::Color a = at(kWidth / 2 - offset, kHeight / 2), b = at(kWidth / 2 + offset, kHeight / 2);
    // exp(-4.5) is about 0.011, leaving some 3 of 255. Mixing towards the white fog, as blended
    // colours do, would instead add nearly full white here.
    EXPECT_LE(a.r, 5) << "additive " << text(a);
    // The blended red keeps 1.1% of itself and takes 98.9% of white: red stays 255, green and blue
    // reach about 252.
    EXPECT_TRUE(near(b, sf::Color(255, 252, 252), 3)) << "blended " << text(b);
}

TEST_F(Sprites, AMissingImageIsReportedOnceAndTheSpriteDrawnWithoutIt)
{
    const std::string missing = "assets/images/no_such_sprite.png";
    c3::Billboard b = board({0, 0, 0}, {0, 1, 0, 1});
    b.image = missing;
    canvas.world.scene.billboards = {b};
    c3::Emitter e;
    e.image = missing;
    // Behind the camera at z = 5, so its particles cannot cover the billboard in the centre. It is
    // here because it names the same missing file.
    e.position = {0, 0, 10};
    e.step(kStep);
    canvas.world.scene.emitters = {e};
    // A billboard and an emitter share the path and frames() runs twice, yet one line is expected:
    // the failure is remembered for the path, not retried per sprite or per frame.
    const std::string console = stdoutOf([&] { frames(); frames(); });
    EXPECT_EQ(console, "Erro ao carregar: " + missing + "\n");
    EXPECT_TRUE(near(centre(), sf::Color(0, 255, 0))) << text(centre());
}

TEST_F(Sprites, ColourAndSizeGoFromStartToEndOverALife)
{
    c3::Emitter e;
    e.emitting = false;
    e.startColor = {1, 0, 0, 1};
    e.endColor = {0, 0, 1, 1};
    e.startSize = 2;
    e.endSize = 1;
    c3::Particle p;
    p.life = 2;
    const double pixelsPerUnit = kHeight / 2.0 / (5 * std::tan(35 * kDegree));
    struct Case {
        float age;
        double size;
        sf::Color colour;
    };
    // Progress is age / life with a life of 2. Age 1 is halfway: size 1.5 and equal red and blue.
    // Age 1.9 is 0.95: size 2 - 0.95 = 1.05, red 0.05 * 255 = 13 and blue 242.
    for (const Case& c : {Case{0, 2, {255, 0, 0}}, Case{1, 1.5, {128, 0, 128}}, Case{1.9f, 1.05, {13, 0, 242}}}) {
        p.age = c.age;
        e.particles = {p};
        canvas.world.scene.emitters = {e};
        frames();
        int width = 0, height = 0;
        extent(width, height);
        EXPECT_NEAR(width, c.size * pixelsPerUnit, 2) << "age " << c.age;
        EXPECT_NEAR(height, c.size * pixelsPerUnit, 2) << "age " << c.age;
        EXPECT_TRUE(near(centre(), c.colour)) << "age " << c.age << ": " << text(centre());
    }
}

TEST_F(Sprites, TheRetainedRendererSkipsBatchesOutOfView)
{
    // Overrides the fixture, which selects the reference renderer; culling by batch belongs to the
    // retained one.
    canvas.immediateMode = false;
    c3::Emitter e;
    e.rate = 500;
    e.velocity = {};
    e.step(kStep);
    const std::size_t count = e.particles.size();
    ASSERT_GT(count, 0u);
    c3::Emitter behind = e;
    // Moves the copies past the camera at z = 5, which looks the other way, so this whole batch is
    // out of view.
    for (c3::Particle& p : behind.particles)
        p.position.z = 20;
    canvas.world.scene.emitters = {e, behind};
    canvas.world.scene.billboards = {board({0, 0, 30}, {1, 1, 1, 1}), board({1, 0, 0}, {1, 1, 1, 1})};
    frames();
    const std::vector<SpriteBatch>& batches = canvasInternals(canvas).frame.views.front().sprites.batches;
    // One batch for each emitter and each billboard. It has to be fatal, because batches[2] and
    // batches[3] are read below.
    ASSERT_EQ(batches.size(), 4u);
    // Farthest first along the view: the two in view, then the two behind the camera.
    int inView = 0;
    for (const SpriteBatch& batch : batches) {
        inView += batch.inView;
        // Counts are vertices, four to a sprite: 4 for a billboard and 4 * 8 = 32 for the
        // emitter's 8 particles. A batch out of view stays in the list with a count of 0.
        EXPECT_EQ(batch.count, batch.inView ? (batch.count == 4 ? 4u : 4 * count) : 0u);
    }
    EXPECT_EQ(inView, 2);
    EXPECT_FALSE(batches[2].inView);
    EXPECT_FALSE(batches[3].inView);

    // The reference draws everything.
    canvas.immediateMode = true;
    frames();
    for (const SpriteBatch& batch : canvasInternals(canvas).frame.views.front().sprites.batches)
        EXPECT_GT(batch.count, 0u);
}

} // namespace
