// Engine core: the settings file, the fixed-step clock, input handling and
// the window.
#include <brasslark/engine.h>

#include <gtest/gtest.h>
#include "tests/support/settings_files.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using settings_files::InTempDir;
using settings_files::describe;
using settings_files::makeConfigs;
using settings_files::readFile;

} // namespace

// ---------------------------------------------------------------------------
// Settings file

TEST(SettingsReader, ReadsEveryFileAsFarAsItCan)
{
    // text is the whole content of a settings file, and expected holds all five fields, including
    // those the reader never reached.
    struct Case {
        const char* what;
        std::string text;
        Configs expected;
    };
    const Configs defaults;
    // The fields are width, height, full screen, FPS display and step. Reading ends at the first
    // value that fails, but that field is still written: 0 for text without digits, the nearest
    // int limit for a number out of range, true for a flag other than 0 or 1. Later fields keep
    // their defaults. "abc" therefore gives width 0 and height 600, while "1e3" gives width 1,
    // stops at the e and leaves height 0.
    const Case cases[] = {
        {"empty file", "", defaults},
        {"only whitespace", "  \n\t \r\n\v\f", defaults},
        {"the default file", "800\n600\n0\n1\n10\n", defaults},
        {"defaults on one line", "800 600 0 1 10", defaults},
        {"two default lines", "800\n600\n", defaults},
        {"two other lines", "1024\n768\n", makeConfigs(1024, 768, false, true, 10)},
        {"full screen, no FPS", "1024\n768\n1\n0\n10\n", makeConfigs(1024, 768, true, false, 10)},
        {"a flag of 2 ends the reading", "800\n600\n2\n0\n5\n", makeConfigs(800, 600, true, true, 10)},
        {"a flag of -1 ends the reading", "800 600 0 -1 5", makeConfigs(800, 600, false, true, 10)},
        {"a flag past the int range", "800 600 99999999999 0 5", makeConfigs(800, 600, true, true, 10)},
        {"letters read as 0", "abc", makeConfigs(0, 600, false, true, 10)},
        {"a non-number flag reads false", "800 600 0 abc 5", makeConfigs(800, 600, false, false, 10)},
        {"plus signs", "+5 +6 +1 +0 +7", makeConfigs(5, 6, true, false, 7)},
        {"minus zero", "-0 -0 -0 -0 -0", makeConfigs(0, 0, false, false, 0)},
        {"the int limits", "2147483647 -2147483648 0 1 -2147483648", makeConfigs(INT_MAX, INT_MIN, false, true, INT_MIN)},
        {"past the top saturates and ends", "2147483648 700 1 0 3", makeConfigs(INT_MAX, 600, false, true, 10)},
        {"past the bottom saturates and ends", "-2147483649 700", makeConfigs(INT_MIN, 600, false, true, 10)},
        {"far past the range", "99999999999999999999999999 1", makeConfigs(INT_MAX, 600, false, true, 10)},
        {"tabs and mixed line breaks", "640\t480\r\n1\r0\n\n  7", makeConfigs(640, 480, true, false, 7)},
        {"junk after five values", "800 600 0 1 10 junk 55", defaults},
        {"junk glued to the fifth value", "1 2 0 0 3junk", makeConfigs(1, 2, false, false, 3)},
        {"a number ends at a sign", "12-5", makeConfigs(12, -5, false, true, 10)},
        {"a sign alone reads 0", "800 600 0 1 +", makeConfigs(800, 600, false, true, 0)},
        {"no exponents", "1e3", makeConfigs(1, 0, false, true, 10)},
        {"no size pairs", "640x480", makeConfigs(640, 0, false, true, 10)},
        {"leading zeros", "0800 0600", defaults},
        {"binary garbage", std::string("\x01\x02\xff\x00", 4), makeConfigs(0, 600, false, true, 10)},
    };
    // Both sides are compared as text from describe, so a failure shows the fields in readable
    // form next to the name of the case.
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(describe(Loader::readConfig(in)), describe(c.expected)) << c.what;
    }
}

TEST(SettingsWriter, WritesFiveLinesByteForByte)
{
    EXPECT_EQ(Loader::formatConfig(Configs()), "800\n600\n0\n1\n10\n");
    // 4 + 4 + 2 + 2 + 3 bytes with one line feed per value. A carriage return or an extra blank
    // line would change the count.
    EXPECT_EQ(Loader::formatConfig(Configs()).size(), 15u);
    EXPECT_EQ(Loader::formatConfig(makeConfigs(-5, INT_MIN, true, false, INT_MAX)), "-5\n-2147483648\n1\n0\n2147483647\n");
}

TEST(SettingsRecord, EqualityLooksAtEveryField)
{
    const Configs base;
    EXPECT_TRUE(base == Configs());
    // Each entry differs from the defaults in exactly one field, so a comparison that skipped a
    // field would call that entry equal and its description would name the culprit.
    const Configs changed[] = {makeConfigs(801, 600, false, true, 10), makeConfigs(800, 601, false, true, 10),
        makeConfigs(800, 600, true, true, 10), makeConfigs(800, 600, false, false, 10), makeConfigs(800, 600, false, true, 11)};
    for (const Configs& c : changed)
        EXPECT_FALSE(base == c) << describe(c);
}

TEST_F(InTempDir, SavedSettingsReadBackAndMissingFileGivesDefaults)
{
    Loader loader;
    // No settings file has been written in the temporary directory yet, so this is the missing
    // file case.
    EXPECT_EQ(describe(loader.loadConfig()), describe(Configs()));
    // The negative height is kept through saving and loading: neither step checks the range.
    // Unusable sizes are dealt with when the window is opened.
    const Configs custom = makeConfigs(1024, -3, true, false, 42);
    EXPECT_EQ(loader.saveConfig(custom), 0);
    EXPECT_EQ(readFile("config.txt"), "1024\n-3\n1\n0\n42\n");
    EXPECT_EQ(describe(loader.loadConfig()), describe(custom));
}

TEST_F(InTempDir, UnwritableOrDirectorySettingsReportFailureAndReadAsDefaults)
{
    // A directory with the file's name makes opening it for writing fail for every user, even one
    // whom file permissions wouldn't stop.
    fs::create_directory("config.txt");
    Loader loader;
    EXPECT_EQ(describe(loader.loadConfig()), describe(Configs()));
    EXPECT_EQ(loader.saveConfig(Configs()), 1);
}

TEST(Vec2i, SubtractsComponentWise)
{
    const Vec2i d = Vec2i(5, 7) - Vec2i(2, 10);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, -3);
}

// ---------------------------------------------------------------------------
// Fixed-step clock

TEST(FixedStep, StepsWhenAWholeStepHasPassedAtFrameStart)
{
    Engine e;
    e.setStep(16);
    const Engine::Clock::time_point t0 = Engine::Clock::now();
    // now and last are static, shared by all engines, so a test can set them directly and needs no
    // sleeping. isStepped compares these two and doesn't read the clock itself.
    Engine::last = t0;
    struct Case {
        std::chrono::nanoseconds elapsed;
        bool stepped;
    };
    // The limit is inclusive: one nanosecond short of 16 ms is no step, exactly 16 ms is one.
    // Asking changes nothing, so all cases measure from the same t0.
    const Case cases[] = {{0ns, false}, {15900us, false}, {15999999ns, false}, {16ms, true}, {40ms, true}};
    for (const Case& c : cases) {
        Engine::now = t0 + c.elapsed;
        EXPECT_EQ(e.isStepped(), c.stepped) << c.elapsed.count() << " ns";
    }
    // Marking the step takes the frame start, not last + step: no catch-up.
    Engine::now = t0 + 40ms;
    e.nextStep();
    // Moving on by one step length would put last at t0 + 16 ms, leave 24 ms and make another step
    // due at once. The next check rules that out as well.
    EXPECT_EQ(Engine::last, t0 + 40ms);
    EXPECT_FALSE(e.isStepped());
}

TEST(FixedStep, FirstStepComesOnTheSecondLoopTurnAndAtMostOnePerFrame)
{
    Engine::width = 200;
    Engine::height = 150;
    Engine::showFPS = false;
    // The window is opened directly rather than through start(), so that the test alone decides
    // what the clock fields hold.
    Engine::window.create(sf::VideoMode(200, 150), "clock");
    ASSERT_TRUE(Engine::window.isOpen());
    Engine e;
    e.setStep(16);
    // With now at the clock's zero, nextStep puts last at zero too. No time lies between them,
    // hence no step on the first turn. The first display() then samples the real time, which is
    // far beyond 16 ms.
    Engine::now = Engine::Clock::time_point{};
    e.nextStep();  // as start-up does, before any frame
    EXPECT_FALSE(e.isStepped()) << "first turn";
    Engine::display();
    EXPECT_TRUE(e.isStepped()) << "second turn";
    e.nextStep();
    // However long the next frame waits, only the frame start counts.
    std::this_thread::sleep_for(20ms);
    // The 20 ms of sleep are longer than a step, but now still holds the start of the frame. Only
    // the next display() moves it and makes the step due.
    EXPECT_FALSE(e.isStepped());
    Engine::display();
    EXPECT_TRUE(e.isStepped());
    Engine::window.close();
}

// ---------------------------------------------------------------------------
// Catching up with real time

namespace {

// Catch-up is a global setting: every case leaves it off again.
class CatchUp : public testing::Test {
protected:
    // TearDown also runs after a failed ASSERT has ended the test early, so the setting can't leak
    // into later tests.
    void TearDown() override { Engine::maxCatchUpSteps = 0; }
};

// How many steps a game's loop takes in the frame that starts at Engine::now.
int stepsOfOneFrame(Engine& e)
{
    // Engine::now stays put during the count while each nextStep moves Engine::last or uses up the
    // frame's allowance. The cap of 100 is far above the limits used with it, so an endless loop
    // shows up as a wrong count.
    int taken = 0;
    // A loop that does not end is the fault to catch here, not to hang on.
    while (taken < 100 && e.isStepped()) {
        e.nextStep();
        ++taken;
    }
    return taken;
}

} // namespace

TEST_F(CatchUp, FramesTakeTheStepsRealTimeAsksUpToTheLimitAndDropTheRest)
{
    // frames and steps run in parallel, one expected count for each frame start; the loop below
    // checks that their lengths agree before using them.
    struct Case {
        const char* what;
        int limit;                                      // maxCatchUpSteps
        int stepMs;
        bool fromClockZero;                             // the last step as start-up leaves it
        std::vector<std::chrono::nanoseconds> frames;   // frame starts after t0
        std::vector<int> steps;                         // steps each frame takes
        // In the stall case each 10 s gap holds 625 steps of 16 ms. Four are taken and 621
        // dropped, which is 9.936 s, and three such frames make the 29.808 s of the message. A
        // limit of one drops two of three steps in a 50 ms frame: 3 times 32 ms is 0.096 s.
        const char* report;                             // what standard error says, once; "" for nothing
    };
    // With 50 ms frames, three steps use 48 ms and 2 ms remain. After seven frames 14 ms have
    // gathered, so the eighth sees 64 ms and takes four steps. What a frame drops are whole steps;
    // the remainder is carried on.
    const Case cases[] = {
        {"off: one step a frame, taken at the frame's start", 0, 16, false,
            {15900us, 16ms, 66ms, 67ms, 10067ms}, {0, 1, 1, 0, 1}, ""},
        {"frames of 50 ms: three steps, a fourth as the remainders add up", 4, 16, false,
            {50ms, 100ms, 150ms, 200ms, 250ms, 300ms, 350ms, 400ms}, {3, 3, 3, 3, 3, 3, 3, 4}, ""},
        {"whole steps only: 15.9 ms is none, 16.0 is one", 4, 16, false,
            {15900us, 16ms, 31900us, 32ms}, {0, 1, 0, 1}, ""},
        {"one 10 s stall: four steps, the rest dropped, and no news", 4, 16, false,
            {16ms, 10016ms, 10032ms}, {1, 4, 1}, ""},
        {"stall after stall: four steps each, reported once on the third", 4, 16, false,
            {16ms, 10016ms, 10032ms, 20032ms, 20048ms, 30048ms, 30064ms, 40064ms}, {1, 4, 1, 4, 1, 4, 1, 4},
            "Game time fell behind real time: dropped 29.808 s over 3 frames that could not catch up (maxCatchUpSteps 4); reported once\n"},
        {"a limit of one drops all but one", 1, 16, false,
            {50ms, 100ms, 150ms, 200ms}, {1, 1, 1, 1},
            "Game time fell behind real time: dropped 0.096 s over 3 frames that could not catch up (maxCatchUpSteps 1); reported once\n"},
        {"the first step is taken at the frame's start, not hours of steps", 4, 16, true,
            {5s, 5050ms, 5100ms}, {1, 3, 3}, ""},
        {"a step of no length comes once a frame", 4, 0, false,
            {0ms, 10ms, 11ms}, {1, 1, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.frames.size(), c.steps.size());
        Engine e;
        e.setStep(c.stepMs);
        Engine::maxCatchUpSteps = c.limit;
        const Engine::Clock::time_point t0 = Engine::Clock::now();
        Engine::started = t0 - 1s;  // each case is a run of its own
        Engine::last = c.fromClockZero ? Engine::Clock::time_point{} : t0;
        // The step counter is shared and isn't set back between the cases, so only its increase is
        // compared at the end.
        const std::uint64_t stepsBefore = Engine::steps;
        int total = 0;
        // Until the captured text is fetched below, only EXPECT checks are used, since leaving the
        // test early would leave the capture open.
        testing::internal::CaptureStderr();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            Engine::now = t0 + c.frames[i];  // what display() samples
            const Engine::Clock::time_point lastBefore = Engine::last;
            const int taken = stepsOfOneFrame(e);
            total += taken;
            EXPECT_EQ(taken, c.steps[i]) << "frame " << i;
            const auto behind = Engine::now - Engine::last;
            // Without catch-up a step sets last to the frame's start, and a frame without a step
            // leaves it alone. With catch-up last may trail the frame's start, but by less than
            // one step: whatever the limit cut off must be gone by the end of the frame.
            if (c.limit == 0) {
                EXPECT_EQ(Engine::last, taken > 0 ? Engine::now : lastBefore) << "frame " << i;
            } else if (c.stepMs > 0) {
                EXPECT_TRUE(behind >= 0ns && behind < std::chrono::milliseconds(c.stepMs))
                    << "frame " << i << ": " << behind.count() << " ns behind";
            }
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.report);
        EXPECT_EQ(Engine::steps - stepsBefore, static_cast<std::uint64_t>(total)) << "every step counts";
    }
}

TEST_F(CatchUp, StartUpStepLeavesTheClockAsWithoutCatchUp)
{
    // start() then nextStep() before any frame: the step is taken at the
    // clock's zero, so the first frame steps at once and counts from there.
    Engine e;
    e.setStep(16);
    Engine::maxCatchUpSteps = 4;
    Engine::started = Engine::Clock::now();
    // start() leaves the clock at a real time, but now is still zero, and nextStep must go by now.
    // The check below sees last return to zero.
    Engine::last = Engine::started;
    Engine::now = Engine::Clock::time_point{};
    e.nextStep();
    EXPECT_EQ(Engine::last, Engine::Clock::time_point{});
    EXPECT_FALSE(e.isStepped()) << "first turn";
    Engine::now = Engine::started + 300ms;  // loading took a while
    testing::internal::CaptureStderr();
    // Measured from the clock's zero an enormous number of steps would be due. Just one is taken
    // and last jumps to the frame's start, so neither the loading time nor the time before it is
    // made up for or counted as dropped.
    EXPECT_EQ(stepsOfOneFrame(e), 1);
    EXPECT_EQ(Engine::last, Engine::now);
    Engine::now += 40ms;
    // 40 ms hold two steps of 16 ms, with 8 ms left for later. This shows that normal catch-up
    // begins right after the first step.
    EXPECT_EQ(stepsOfOneFrame(e), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing was dropped";
}

// A real loop whose frames are slow on purpose (40 ms of other work each).
// With catch-up the steps, and the emitters they drive, keep up with real
// time; without it the game runs one step a frame, in slow motion. The
// bounds only go the way a machine busy with other work cannot break,
// except for a limit of 8 steps (128 ms) a frame that such a machine would
// have to exceed for long.
TEST_F(CatchUp, SlowFramesKeepUpWithRealTimeOnlyWithCatchUp)
{
    Engine::fullscreen = false;
    Engine::width = 200;
    Engine::height = 150;
    Engine::showFPS = false;
    // The same loop runs with catch-up first and without it second. Both passes share the engine's
    // static state, so each opens its own window and cleans up at the end.
    for (int limit : {8, 0}) {
        SCOPED_TRACE("maxCatchUpSteps " + std::to_string(limit));
        Engine::maxCatchUpSteps = limit;
        Engine e;
        e.setStep(16);
        e.start();
        ASSERT_TRUE(Engine::window.isOpen());
        e.nextStep();
        // Lets one particle out at the first step and keeps it: its age is game time.
        Collections3d::Emitter timer;
        // At 100 a second a 16 ms step is due 1.6 particles, so the first step already releases
        // one. The lifetime far outlasts the loop, which keeps that first particle alive to be
        // measured.
        timer.rate = 100;
        timer.lifetime = 1000;
        timer.maxParticles = 1000;
        timer.visible = false;
        // assign replaces whatever emitters the shared scene holds, so front() further down is
        // sure to be this one.
        Engine::c3d.world.scene.emitters.assign(1, timer);

        // One turn of a game's loop: take all the steps that are due, do the slow work, then
        // display, which samples the start of the next frame. The 40 ms of work are 2.5 steps, so
        // keeping up takes two or three steps a frame.
        auto turn = [&] {
            while (e.isStepped()) {
                e.pollEvents();
                e.nextStep();
                Engine::c2d.update();
                Engine::c3d.update();
            }
            std::this_thread::sleep_for(40ms);
            Engine::display();
        };
        Engine::display();
        const Engine::Clock::time_point firstFrame = Engine::now;  // where the first step is taken
        // The first frames may be slow for reasons of their own (the GL
        // driver's first draws): what they drop is not measured.
        for (int i = 0; i < 3; ++i)
            turn();
        // Time and step count are noted together, both at a frame's start. The difference taken
        // after the loop then covers the same stretch for both.
        const Engine::Clock::time_point from = Engine::now;
        const std::uint64_t stepsFrom = Engine::steps;
        std::uint64_t frames = 0;
        while (Engine::Clock::now() - from < 1500ms) {
            turn();
            ++frames;
        }
        // The end is Engine::now, the last frame start, and not the current time. Steps for that
        // last frame haven't been taken yet, so the game may be behind by one frame's worth.
        const double real = std::chrono::duration<double>(Engine::now - from).count();
        const std::uint64_t taken = Engine::steps - stepsFrom;
        const double game = static_cast<double>(taken) * 0.016;
        // This takes Engine::steps as counted from this run's start(). One is subtracted for the
        // nextStep before the first frame, which moved no emitter.
        const double allGame = static_cast<double>(Engine::steps - 1) * 0.016;  // less the start-up step
        const double allReal = std::chrono::duration<double>(Engine::now - firstFrame).count();

        const std::vector<Collections3d::Particle>& particles = Engine::c3d.world.scene.emitters.front().particles;
        ASSERT_FALSE(particles.empty());
        float oldest = 0;
        for (const Collections3d::Particle& p : particles)
            oldest = std::max(oldest, p.age);
        // The first step lets it out at age 0; every later step ages it by one step.
        EXPECT_NEAR(oldest, allGame - 0.016, 0.002) << "the emitter moved on by every step";

        // The allowance of one step is needed because the first step is taken at firstFrame
        // itself: at that moment 0.016 s of game time stand against no real time.
        EXPECT_LE(allGame, allReal + 0.016) << "never ahead of real time";
        if (limit > 0) {
            // A quarter is left for frames that overrun the limit on a loaded machine and for the
            // steps still due at the last frame start.
            EXPECT_GE(game, real * 0.75) << taken << " steps in " << real << " s, " << frames << " frames";
        } else {
            EXPECT_LE(taken, frames) << "one step a frame at most";
            // One step of 0.016 s in a frame of at least 0.040 s gives a ratio of 0.4 at most. A
            // slower machine makes the frames longer and the ratio smaller, so load can't break
            // this bound.
            EXPECT_LT(game, real * 0.6) << taken << " steps in " << real << " s: slow motion";
        }
        // The scene outlives this engine, so the emitter has to be taken out before the next pass
        // and the tests after it.
        Engine::c3d.world.scene.emitters.clear();
        e.exit();
    }
}

// ---------------------------------------------------------------------------
// Input

namespace {

// sf::Event keeps its details in a union, so the type and the member filled in must belong
// together. This holds for the helpers below too. The four false values say that no modifier key
// is held.
sf::Event keyEvent(sf::Event::EventType type, sf::Keyboard::Key key)
{
    sf::Event e;
    e.type = type;
    e.key = sf::Event::KeyEvent{key, false, false, false, false};
    return e;
}

sf::Event wheelEvent(sf::Mouse::Wheel wheel, float delta)
{
    sf::Event e;
    e.type = sf::Event::MouseWheelScrolled;
    e.mouseWheelScroll = sf::Event::MouseWheelScrollEvent{wheel, delta, 0, 0};
    return e;
}

sf::Event moveEvent(int x, int y)
{
    sf::Event e;
    e.type = sf::Event::MouseMoved;
    e.mouseMove = sf::Event::MouseMoveEvent{x, y};
    return e;
}

// SFML gives sizes as unsigned, while the engine keeps its width and height as int.
sf::Event sizeEvent(unsigned width, unsigned height)
{
    sf::Event e;
    e.type = sf::Event::Resized;
    e.size = sf::Event::SizeEvent{width, height};
    return e;
}

} // namespace

TEST(Input, EventsOfOnePollBuildTheInputState)
{
    Engine e;
    // The events are handed over one by one without pollEvents, so the test clears the state
    // itself to stand for the start of a poll.
    e.clearInput();
    e.handleEvent(keyEvent(sf::Event::KeyPressed, sf::Keyboard::W));
    e.handleEvent(keyEvent(sf::Event::KeyPressed, sf::Keyboard::W));
    e.handleEvent(keyEvent(sf::Event::KeyReleased, sf::Keyboard::W));
    e.handleEvent(keyEvent(sf::Event::KeyReleased, sf::Keyboard::A));
    e.handleEvent(wheelEvent(sf::Mouse::VerticalWheel, 1.f));
    e.handleEvent(wheelEvent(sf::Mouse::HorizontalWheel, 1.f));
    e.handleEvent(wheelEvent(sf::Mouse::VerticalWheel, -0.5f));
    e.handleEvent(moveEvent(10, 20));
    e.handleEvent(moveEvent(-3, 700));
    sf::Event button;
    button.type = sf::Event::MouseButtonPressed;
    button.mouseButton = sf::Event::MouseButtonEvent{sf::Mouse::Right, 1, 2};
    e.handleEvent(button);

    // The second press of W, like a key repeat, adds nothing, and neither does the lone release of
    // A.
    EXPECT_EQ(e.keysDown.size(), 1u);
    EXPECT_TRUE(e.getKeyDown(sf::Keyboard::W)) << "a press and release in one poll still counts";
    EXPECT_FALSE(e.getKeyDown(sf::Keyboard::A)) << "releases are dropped";
    // 1 + 1 - 0.5: the delta is a sum over the poll, and which wheel it came from is lost.
    EXPECT_FLOAT_EQ(e.wheelDelta, 1.5f) << "both wheels add into one sum";
    // The last move wins, and a negative coordinate is kept as it is. The button event after it
    // carries its own position, 1, 2, which doesn't replace the mouse position.
    EXPECT_EQ(e.mousePosition, sf::Vector2i(-3, 700));
    EXPECT_EQ(e.buttonsDown.count(sf::Mouse::Right), 1u);

    // The next poll starts afresh but keeps the last mouse position.
    e.clearInput();
    EXPECT_TRUE(e.keysDown.empty());
    EXPECT_TRUE(e.buttonsDown.empty());
    EXPECT_EQ(e.wheelDelta, 0.f);
    EXPECT_EQ(e.mousePosition, sf::Vector2i(-3, 700));
}

TEST(Input, ResizeUpdatesTheSizeAndCloseIsSticky)
{
    Engine::window.create(sf::VideoMode(320, 240), "input");
    ASSERT_TRUE(Engine::window.isOpen());
    Engine e;
    e.pollEvents();  // drain what the window system sent at creation
    // The second poll starts with cleared input, so anything the first one picked up from the
    // window system is gone before the checks.
    e.pollEvents();
    EXPECT_TRUE(e.keysDown.empty());
    EXPECT_EQ(e.wheelDelta, 0.f);

    // The event is passed in by hand and the real window isn't resized. The new size must
    // therefore come from the event and not from asking the window.
    e.handleEvent(sizeEvent(1000, 700));
    EXPECT_EQ(Engine::width, 1000);
    EXPECT_EQ(Engine::height, 700);

    // The flag is static and an earlier test may have left it set, so it's cleared before quit()
    // is expected to say no.
    Engine::quitForce = false;
    EXPECT_FALSE(e.quit());
    sf::Event closed;
    closed.type = sf::Event::Closed;
    e.handleEvent(closed);
    EXPECT_TRUE(e.quit());
    e.pollEvents();
    EXPECT_TRUE(e.quit()) << "a close request is never forgotten";
    EXPECT_TRUE(Engine::window.isOpen()) << "closing is left to exit()";
    // The close request is wiped so that the last check doesn't just see the flag from the Closed
    // event again: with the window gone, quit() has to answer true without it.
    Engine::quitForce = false;
    e.exit();
    EXPECT_FALSE(Engine::window.isOpen());
    EXPECT_TRUE(e.quit()) << "no window, nothing to run";
}

// ---------------------------------------------------------------------------
// Opening the window

TEST(Window, OpensAtTheConfiguredSizeWithTitleAndDefaultFont)
{
    Engine e;
    // start() takes its settings from the static fields, so they have to be set before the call.
    Engine::fullscreen = false;
    Engine::width = 640;
    Engine::height = 480;
    Engine::windowName = "Brasslark - V0.0";
    testing::internal::CaptureStderr();
    e.start();
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(Engine::window.isOpen());
    EXPECT_EQ(Engine::window.getSize(), sf::Vector2u(640, 480));
    // A size that can be opened must not cause the message that the sizes in the next test bring
    // up.
    EXPECT_EQ(errors.find("out of range"), std::string::npos);
    ASSERT_FALSE(Canvas::fonts.empty());
    // The path is relative, so the test depends on being run from a directory where fonts/ can be
    // reached.
    EXPECT_EQ(Canvas::fonts.front().path, "fonts/arial.ttf");
    // A family name can only come from a font file that was really read, so this checks more than
    // the entry's path.
    EXPECT_NE(Canvas::fonts.front().font.getInfo().family, "");
    e.exit();
}

TEST(Window, SizesTheWindowSystemCannotMakeOpenAt800x600)
{
    struct Case {
        int width, height;
    };
    // A zero width, a negative width, a zero height, both sides far too large and a width too
    // large by itself: each has to end in a usable window rather than none.
    const Case cases[] = {{0, 600}, {-5, 600}, {800, 0}, {100000, 100000}, {16385, 600}};
    for (const Case& c : cases) {
        Engine e;
        Engine::fullscreen = false;
        Engine::width = c.width;
        Engine::height = c.height;
        testing::internal::CaptureStderr();
        e.start();
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(Engine::window.isOpen()) << c.width << " x " << c.height;
        EXPECT_EQ(Engine::window.getSize(), sf::Vector2u(800, 600));
        // The engine's own size must be corrected along with the window, or later code that reads
        // it would work with a size the window doesn't have.
        EXPECT_EQ(Engine::width, 800);
        EXPECT_EQ(Engine::height, 600);
        // The message has to name the size that was asked for. It's built from the case because
        // start() has already overwritten Engine::width and Engine::height.
        const std::string line = "Window size " + std::to_string(c.width) + " x " + std::to_string(c.height);
        EXPECT_NE(errors.find(line), std::string::npos) << errors;
        e.exit();
    }
}

TEST(Window, FullScreenTakesTheDesktopSize)
{
    Engine e;
    Engine::fullscreen = true;
    // A configured size that full screen must ignore. The expected values are read from the
    // desktop, so the test runs on a screen of whatever size.
    Engine::width = 1024;
    Engine::height = 768;
    e.start();
    const sf::VideoMode desktop = sf::VideoMode::getDesktopMode();
    EXPECT_EQ(Engine::width, static_cast<int>(desktop.width));
    EXPECT_EQ(Engine::height, static_cast<int>(desktop.height));
    EXPECT_TRUE(Engine::window.isOpen());
    e.exit();
    // The setting is static and would make later tests that open a window without setting it go
    // full screen.
    Engine::fullscreen = false;
}
