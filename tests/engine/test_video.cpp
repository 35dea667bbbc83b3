// Videos: the frame advance rule driven by a simulated clock, the manager's
// update and controls, frame file names, and frame sequences loaded and
// drawn on real pixels above both canvases.
#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_output.h"
#include "tests/engine/media_files.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>
#include <gtest/gtest.h>

#include <AL/alc.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace media_files {
namespace {

::testing::AssertionResult colorNear(sf::Color actual, sf::Color expected)
{
    // Alpha is not compared. Each of red, green and blue may differ by up to 8, so 200 against 208
    // passes and 200 against 209 fails. The subtraction is done in int, so it can go negative
    // before abs.
    const auto off = [](sf::Uint8 a, sf::Uint8 b) { return std::abs(int(a) - int(b)) > 8; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b))
        return ::testing::AssertionFailure() << "got (" << int(actual.r) << ", " << int(actual.g) << ", "
                                             << int(actual.b) << "), expected (" << int(expected.r) << ", "
                                             << int(expected.g) << ", " << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The advance rule, driven by a simulated clock

enum class State { Advancing, Held, Stopped };

struct Tick {
    float seconds;  // time passed since the previous tick
    State state;    // the video's flags during this tick
};

// One scripted run. ticks and shown must have the same length, because shown is compared whole
// with a list that gets one entry per tick.
struct Timeline {
    const char* what;
    int frames;
    float frameTime;
    std::vector<Tick> ticks;
    std::vector<int32_t> shown;  // currentFrame after each tick
    int restarts;                // how often the clock had to be restarted
};

// Builds a run of count equal ticks. Runs are joined with operator+ below to script a change of
// state in the middle of a timeline.
std::vector<Tick> every(float seconds, int count, State state = State::Advancing)
{
    return std::vector<Tick>(static_cast<std::size_t>(count), Tick{seconds, state});
}

// a is taken by value, so it can be extended and returned without touching the caller's list. The
// order matters: the ticks of b follow those of a.
std::vector<Tick> operator+(std::vector<Tick> a, const std::vector<Tick>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Drives PlayingVideo::advance directly with made-up elapsed times, so the results depend on no
// real clock and no sleep.
TEST(VideoAdvanceRule, FollowsEachTimeline)
{
    // In the first row the clock reads 0.2, 0.4, then 0.6, which reaches 0.5: the frame moves and
    // the clock restarts at 0, not at the surplus 0.1, so the next move again takes three ticks.
    // The row for exactly one frame time uses 0.25 + 0.25, which is exact in binary floating point
    // and therefore really tests equality.
    const std::vector<Timeline> timelines = {
        {"three frames at 0.5 s updated every 0.2 s drop the surplus", 3, 0.5f, every(0.2f, 9),
            {0, 0, 1, 1, 1, 2, 2, 2, 0}, 3},
        {"a frame time of 0 advances at every update", 3, 0.f, every(0.f, 4), {1, 2, 0, 1}, 4},
        {"exactly one frame time advances", 2, 0.5f, every(0.25f, 2), {0, 1}, 1},
        {"updates 0.35 s apart at 0.1 s still move one frame each", 5, 0.1f, every(0.35f, 4), {1, 2, 3, 4}, 4},
        {"a 2 s pause moves one frame on resuming, not twenty", 5, 0.1f,
            every(0.05f, 1) + every(0.5f, 4, State::Held) + every(0.f, 1) + every(0.06f, 2),
            {0, 0, 0, 0, 0, 1, 1, 2}, 2},
        {"a stopped video does not move, then moves on at once", 3, 0.1f,
            every(0.3f, 3, State::Stopped) + every(0.f, 1), {0, 0, 0, 1}, 1},
        {"a single frame stays at 0 and restarts its clock", 1, 0.1f, every(0.06f, 4), {0, 0, 0, 0}, 2},
        {"an empty frame list stays at 0 and still runs its clock", 0, 0.1f, every(0.2f, 3), {0, 0, 0}, 3},
    };
    for (const Timeline& timeline : timelines) {
        SCOPED_TRACE(timeline.what);
        PlayingVideo video;
        // The frames are default-constructed and no image is loaded. These timelines vary only
        // their number, including 0, where wrapping round the end must not divide by the count.
        video.frames.resize(static_cast<std::size_t>(timeline.frames));
        video.frameTime = timeline.frameTime;
        float sinceRestart = 0;
        int restarts = 0;
        std::vector<int32_t> shown;
        for (const Tick& tick : timeline.ticks) {
            // Each state sets both flags. Held keeps playing true and Stopped keeps paused false,
            // so each of them tests one flag on its own.
            video.playing = tick.state != State::Stopped;
            video.paused = tick.state == State::Held;
            // Time goes on adding up while the video is held or stopped, as it would on a real
            // clock. In the pause row it reaches 0.05 + 4 * 0.5 = 2.05 s, so the first advancing
            // tick of 0 s already moves the frame, but by one only.
            sinceRestart += tick.seconds;
            // A true result tells the caller to restart its clock, so the test does that here in
            // place of the manager. It is counted apart from the frame, because a video with one
            // frame or none restarts its clock while currentFrame stays at 0.
            if (video.advance(sinceRestart)) {
                sinceRestart = 0;
                ++restarts;
            }
            shown.push_back(video.currentFrame);
        }
        EXPECT_EQ(shown, timeline.shown);
        EXPECT_EQ(restarts, timeline.restarts);
    }
}

// ---------------------------------------------------------------------------
// The manager's update, pause, resume and stop

PlayingVideo runningVideo(int frames, float frameTime)
{
    // Makes an entry directly, without a pack or image files. paused is left at its default, and
    // the tests that use this helper count on that being false.
    PlayingVideo video;
    video.frames.resize(static_cast<std::size_t>(frames));
    video.frameTime = frameTime;
    video.playing = true;
    return video;
}

TEST(VideoManagerUpdate, MovesOnlyAdvancingVideosByOneFrame)
{
    VideoManager manager;
    manager.update();  // no entries: nothing to do, nothing to break
    // With a frame time of 0 each update is due at once, so the expected frames do not depend on
    // how fast the test runs.
    manager.videos["a"] = runningVideo(3, 0.f);
    manager.videos["b"] = runningVideo(3, 0.f);
    manager.videos["held"] = runningVideo(3, 0.f);
    manager.videos["held"].paused = true;
    manager.videos["stopped"] = runningVideo(3, 0.f);
    manager.videos["stopped"].playing = false;
    // A million seconds is more than eleven days, so this video is playing but never due during
    // the test.
    manager.videos["slow"] = runningVideo(3, 1e6f);

    manager.update();
    manager.update();
    // Two updates take the three-frame videos from 0 to 2, and the third, below, wraps them back
    // to 0. Having both "a" and "b" shows that one update reaches more than a single entry.
    EXPECT_EQ(manager.videos["a"].currentFrame, 2);
    EXPECT_EQ(manager.videos["b"].currentFrame, 2);
    EXPECT_EQ(manager.videos["held"].currentFrame, 0);
    EXPECT_EQ(manager.videos["stopped"].currentFrame, 0);
    EXPECT_EQ(manager.videos["slow"].currentFrame, 0);
    manager.update();
    EXPECT_EQ(manager.videos["a"].currentFrame, 0) << "the video loops at its end";
}

TEST(VideoManagerUpdate, RestartsTheClockWhenItAdvances)
{
    using Steady = std::chrono::steady_clock;
    VideoManager manager;
    manager.videos["v"] = runningVideo(2, 0.05f);
    // Starts the clock at a known moment just before the sleep. The 120 ms that follow are well
    // over the 50 ms frame time, so the update is due, and it must still move by one frame and not
    // two.
    manager.videos["v"].clock.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    const Steady::time_point before = Steady::now();
    manager.update();
    // The video's clock has to be read before the closing time below. The window then encloses the
    // whole span from the restart to this reading, and the comparison holds however slowly the
    // machine runs. The extra 1e-4 s allows for small differences between the two clocks.
    const float elapsed = manager.videos["v"].clock.getElapsedTime().asSeconds();
    const float window = std::chrono::duration<float>(Steady::now() - before).count();

    EXPECT_EQ(manager.videos["v"].currentFrame, 1);
    // A clock restarted inside update() cannot have run longer than update()
    // itself; one left running would still count the 120 ms of sleep.
    EXPECT_LE(elapsed, window + 1e-4f);
}

// The steps run in order on one video, and each starts from the flags and the frame the previous
// one left, so reordering or inserting a step changes the expected values after it.
TEST(VideoManagerControls, PauseResumeAndStopSetTheFlags)
{
    VideoManager manager;
    // The frame time of 0 makes every update move a video that is allowed to move, so the frame
    // number shows directly whether the flags let it through.
    manager.videos["v"] = runningVideo(4, 0.f);
    PlayingVideo& video = manager.videos["v"];

    struct Step {
        const char* what;
        std::function<bool()> operation;
        bool playing, paused;
        int32_t frameAfterUpdate;
    };
    // The frame goes 0, 1, 1, 1, 2: only the two updates after a resume move it. The fourth row
    // shows that paused can be set while playing is false, and the fifth that one resume undoes
    // both.
    const std::vector<Step> steps = {
        {"pause holds", [&] { return manager.pause("v"); }, true, true, 0},
        {"resume continues", [&] { return manager.resume("v"); }, true, false, 1},
        {"stop stops and keeps the frame", [&] { return manager.stop("v"); }, false, false, 1},
        {"pause while stopped stays stopped", [&] { return manager.pause("v"); }, false, true, 1},
        {"resume plays a stopped video on", [&] { return manager.resume("v"); }, true, false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(step.operation());
        EXPECT_EQ(video.playing, step.playing);
        EXPECT_EQ(video.paused, step.paused);
        manager.update();
        EXPECT_EQ(video.currentFrame, step.frameAfterUpdate);
    }

    EXPECT_FALSE(manager.pause("other"));
    EXPECT_FALSE(manager.resume("other"));
    EXPECT_FALSE(manager.stop("other"));
    // count is used because looking the name up with operator[] would itself create the entry.
    EXPECT_EQ(manager.videos.count("other"), 0u) << "an unknown name creates no entry";
}

// ---------------------------------------------------------------------------
// Frame file names

TEST(FramePackPath, ExpandsTheNumberIntoThePattern)
{
    struct Case {
        const char* path;
        const char* pattern;
        int32_t number;
        bool accepted;
        const char* file;
    };
    // A pattern is accepted with exactly one plain %d, optionally with a width, while %% stands
    // for a literal percent sign. The width is a minimum: 1234 under %03d keeps all four digits,
    // and -3 already fills %02d. An empty path adds no leading slash. %ld is refused although it
    // is a number conversion, and so is a width of three digits.
    const Case cases[] = {
        {"clips/intro", "frame_%03d.png", 7, true, "clips/intro/frame_007.png"},
        {"", "%d.png", 12, true, "12.png"},
        {"clips", "f%d.png", 1234, true, "clips/f1234.png"},
        {"clips", "f%03d.png", 1234, true, "clips/f1234.png"},
        {"clips", "f%4d.png", 3, true, "clips/f   3.png"},
        {"clips", "100%%_%d.png", 5, true, "clips/100%_5.png"},
        {"clips", "f%02d.png", -3, true, "clips/f-3.png"},
        {"clips", "frame.png", 1, false, ""},
        {"clips", "f%d_%d.png", 1, false, ""},
        {"clips", "f%s.png", 1, false, ""},
        {"clips", "f%x.png", 1, false, ""},
        {"clips", "f%ld.png", 1, false, ""},
        {"clips", "f%123d.png", 1, false, ""},
        {"clips", "f%", 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + c.pattern);
        FramePack pack;
        pack.path = c.path;
        pack.pattern = c.pattern;
        // The marker shows that a refused pattern leaves the caller's string as it was, instead of
        // clearing it or half filling it.
        std::string file = "untouched";
        EXPECT_EQ(pack.framePath(c.number, file), c.accepted);
        EXPECT_EQ(file, c.accepted ? std::string(c.file) : std::string("untouched"));
    }
}

// ---------------------------------------------------------------------------
// Loading and drawing videos

// Frames 1, 3 and 4 of "clips/frame_%03d.png" exist; frame 2 is missing.
class Videos : public ::testing::Test {
protected:
    // The window is created once and shared by the tests of this suite. Depth is 24 bits and
    // stencil 8, with OpenGL 4.5 requested and antialiasing at 0, so edges are not blended by
    // multisampling.
    static void SetUpTestSuite()
    {
        if (!Engine::window.isOpen()) {
            const sf::ContextSettings settings(24, 8, 0, 4, 5);
            Engine::window.create(sf::VideoMode(kWidth, kHeight, 32), "Brasslark media test", sf::Style::Default,
                settings);
        }
        Engine::width = kWidth;
        Engine::height = kHeight;
        Engine::showFPS = false;
    }
    static void TearDownTestSuite() { Engine::window.close(); }

    void SetUp() override
    {
        ASSERT_TRUE(Engine::window.isOpen());
        // The pixel tests use fixed coordinates, and a window system may grant another size than
        // the one requested. A failed assertion here keeps the test body from running.
        ASSERT_EQ(Engine::window.getSize(), sf::Vector2u(kWidth, kHeight));
        // Engine::video is shared by all the tests, so entries from an earlier one are dropped
        // before this one starts.
        Engine::video.videos.clear();
        Engine::video.packs.clear();
        writeImage("clips/frame_001.png", kFrameWidth, kFrameHeight, kFrame1);
        writeImage("clips/frame_003.png", kFrameWidth, kFrameHeight, kFrame3);
        writeImage("clips/frame_004.png", kFrameWidth, kFrameHeight, kFrame4);
        writeImage("green.png", 4, 4, kLayer2d);
    }

    // Runs after each test while the window is still open, so the videos' textures are released
    // before TearDownTestSuite closes it. The 2D canvas is updated after its objects are deleted,
    // just as buildLayers updates it after adding one.
    void TearDown() override
    {
        Engine::video.videos.clear();
        Engine::video.packs.clear();
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::c3d.world.scene.clearAll();
    }

    // The default frame time of a million seconds keeps a clip on its frame unless the test moves
    // it. Tests that want movement pass 0 or a short time.
    static FramePack clipPack(std::vector<int32_t> frameList, float frameTime = 1e6f)
    {
        FramePack pack;
        pack.name = "clip";
        pack.path = "clips";
        pack.pattern = "frame_%03d.png";
        pack.frameTime = frameTime;
        pack.frameList = std::move(frameList);
        return pack;
    }

    // The two layers a video is drawn over: the 3D clear colour everywhere,
    // and a 2D sprite over the left half of the window.
    static void buildLayers()
    {
        Engine::c3d.world.clearColor = {0.f, 0.f, 1.f};
        Collections2d::Object sprite;
        sprite.name = "left half";
        auto image = std::make_shared<Collections2d::Image>();
        image->path = "green.png";
        // left, top, right and bottom cover the whole 4 x 4 image, and width and height stretch it
        // over the left half of the window. The image has a single colour, so the scaling cannot
        // change what a pixel shows.
        image->left = 0;
        image->top = 0;
        image->right = 4;
        image->bottom = 4;
        image->width = kWidth / 2.f;
        image->height = kHeight;
        sprite.mesh = image;
        Engine::c2d.gui.addObj(sprite);
        Engine::c2d.update();
        // The clear colour takes effect from the frame after it is set.
        drawLayers();
        Engine::window.display();
    }

    // The layers in the order Engine::display draws them.
    static void drawLayers()
    {
        Engine::c3d.apply(Engine::window, Engine::width, Engine::height, false);
        // SFML expects certain OpenGL states and does not see changes made outside it. This puts
        // them back after the 3D pass, before anything is drawn through SFML.
        Engine::window.resetGLStates();
        Engine::c2d.apply(Engine::window, Engine::width, Engine::height, false);
    }

    // The window's back buffer as an image, top row first.
    static sf::Image grab()
    {
        // The OpenGL calls below act on the context that is current in this thread, so the
        // window's own has to be made current first.
        Engine::window.setActive(true);
        glFinish();
        // Reads the back buffer, so a caller has to grab before display() swaps it. The one test
        // that grabs after a swap first checks that the contents survive.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<sf::Uint8> pixels(std::size_t(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<sf::Uint8> flipped(pixels.size());
        const std::size_t row = std::size_t(kWidth) * 4;
        // glReadPixels delivers the bottom row first and sf::Image wants the top row first, so row
        // 0 of the result comes from row kHeight - 1 of the pixels.
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&pixels[std::size_t(kHeight - 1 - y) * row], row, &flipped[std::size_t(y) * row]);
        sf::Image image;
        image.create(kWidth, kHeight, flipped.data());
        return image;
    }

    // What the layers alone show at a pixel.
    static sf::Color under(int x) { return x < kWidth / 2 ? kLayer2d : kLayer3d; }

    // As a member it is constructed before SetUp writes the images and destroyed after TearDown,
    // so the folder is there for the whole of each test.
    TempFolder dir{"media", TempFolder::WorkIn};
};

TEST_F(Videos, PlayLoadsTheFramesInListOrderAndLeavesOutAMissingOne)
{
    // The list is out of numeric order with the missing frame in the middle. Loading by number
    // would give 1, 3, 4, and stopping at the gap would give 3, 1; the right result is 3, 1, 4.
    Engine::video.addPack(clipPack({3, 1, 2, 4}, 0.25f));

    using Steady = std::chrono::steady_clock;
    ::testing::internal::CaptureStderr();
    const Steady::time_point before = Steady::now();
    const bool started = Engine::video.play("clip", "intro");
    // The clock read first, then the time since before the call: a clock
    // restarted inside play() cannot have run longer.
    const float clockAfterPlay = started ? Engine::video.videos.at("intro").clock.getElapsedTime().asSeconds() : 0.f;
    const float sincePlay = std::chrono::duration<float>(Steady::now() - before).count();
    // The capture ends before the first assertion that can leave the test. GoogleTest allows one
    // stderr capture at a time, so one left open would break the next test that starts its own.
    const std::string errors = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(started);
    const std::vector<std::string> reported = lines(errors);
    ASSERT_EQ(reported.size(), 1u) << errors;
    EXPECT_NE(reported[0].find("clips/frame_002.png"), std::string::npos) << reported[0];

    ASSERT_EQ(Engine::video.videos.count("intro"), 1u);
    const PlayingVideo& video = Engine::video.videos.at("intro");
    ASSERT_EQ(video.frames.size(), 3u);
    const sf::Color expected[] = {kFrame3, kFrame1, kFrame4};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video.frames[i].getSize(), sf::Vector2u(kFrameWidth, kFrameHeight));
        // copyToImage reads the texture back from the graphics card, so this checks what was
        // uploaded and not just that a frame object exists.
        EXPECT_TRUE(colorNear(video.frames[i].copyToImage().getPixel(5, 5), expected[i]));
    }
    EXPECT_EQ(video.currentFrame, 0);
    EXPECT_TRUE(video.playing);
    EXPECT_FALSE(video.paused);
    EXPECT_FLOAT_EQ(video.frameTime, 0.25f);
    EXPECT_LE(clockAfterPlay, sincePlay + 1e-4f) << "the clock starts with the video";
}

// A pack that lists a missing frame twenty thousand times: one line for it,
// and the frames that load, in order.
TEST_F(Videos, AFrameListedManyTimesIsReportedOnce)
{
    std::vector<int32_t> list{1};
    list.insert(list.end(), 20000, 2);
    list.push_back(3);
    Engine::video.addPack(clipPack(list));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so a second report of frame 2, or a message about anything else,
    // fails the test.
    EXPECT_EQ(errors, "video: cannot load frame clips/frame_002.png\n");
    const PlayingVideo& video = Engine::video.videos.at("intro");
    ASSERT_EQ(video.frames.size(), 2u);
    EXPECT_TRUE(colorNear(video.frames[0].copyToImage().getPixel(5, 5), kFrame1));
    EXPECT_TRUE(colorNear(video.frames[1].copyToImage().getPixel(5, 5), kFrame3));
}

TEST_F(Videos, PlayReplacesAVideoOfTheSameNameFromTheStart)
{
    using Steady = std::chrono::steady_clock;
    Engine::video.addPack(clipPack({1, 3, 4}, 0.f));
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    // Brings the old video away from its starting state: this update moves it to frame 1, and the
    // calls after it change its flags. Whatever play() failed to reset would show in the checks
    // below.
    Engine::video.update();
    Engine::video.pause("intro");
    Engine::video.stop("intro");
    ASSERT_EQ(Engine::video.videos.at("intro").currentFrame, 1);
    // Ages the old video's clock by 120 ms. If play() kept that clock, its reading would exceed
    // the short window measured around the call.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    // The second pack differs from the first in frame count, picture and frame time, so each of
    // these shows whether it came from the new pack.
    FramePack other = clipPack({4}, 0.5f);
    other.name = "other";
    Engine::video.addPack(other);
    const Steady::time_point before = Steady::now();
    ASSERT_TRUE(Engine::video.play("other", "intro"));
    const PlayingVideo& video = Engine::video.videos.at("intro");
    const float clockAfterPlay = video.clock.getElapsedTime().asSeconds();
    const float sincePlay = std::chrono::duration<float>(Steady::now() - before).count();
    EXPECT_LE(clockAfterPlay, sincePlay + 1e-4f) << "the old video's clock goes with it";
    ASSERT_EQ(video.frames.size(), 1u);
    EXPECT_TRUE(colorNear(video.frames[0].copyToImage().getPixel(0, 0), kFrame4));
    EXPECT_EQ(video.currentFrame, 0);
    EXPECT_TRUE(video.playing);
    EXPECT_FALSE(video.paused);
    EXPECT_FLOAT_EQ(video.frameTime, 0.5f);
    EXPECT_EQ(Engine::video.videos.size(), 1u);
}

TEST_F(Videos, PlayWithoutALoadableFrameStartsNothing)
{
    struct Case {
        const char* what;
        const char* pack;       // name passed to play
        const char* pattern;
        std::vector<int32_t> frameList;
        std::size_t errorLines;
    };
    // With frames 2 and 9 both missing, three lines are expected: one for each file and one more
    // for the play that failed. The other failures give a single line each.
    const Case cases[] = {
        {"unknown pack", "nope", "frame_%03d.png", {1}, 1},
        {"empty frame list", "clip", "frame_%03d.png", {}, 1},
        {"every frame missing", "clip", "frame_%03d.png", {2, 9}, 3},
        {"pattern without a number", "clip", "frame_001.png", {1}, 1},
        {"pattern with a bad conversion", "clip", "frame_%s.png", {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::video.videos.clear();
        // A video already shown under the name stays as it was.
        Engine::video.videos["intro"] = runningVideo(2, 1.f);
        Engine::video.videos["intro"].currentFrame = 1;
        FramePack pack = clipPack(c.frameList);
        pack.pattern = c.pattern;
        // Each round adds a pack under the same name "clip". The expected line counts hold only if
        // it takes the place of the one before: the two bad patterns follow the pack listing 2 and
        // 9, which would give three lines.
        Engine::video.addPack(pack);

        ::testing::internal::CaptureStderr();
        const bool started = Engine::video.play(c.pack, "intro");
        const std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(started);
        EXPECT_EQ(lines(errors).size(), c.errorLines) << errors;
        // This is the text SFML itself prints when an image cannot be loaded. Finding it would
        // mean the same failure had been reported twice.
        EXPECT_EQ(errors.find("Failed to load image"), std::string::npos) << "reported once, by the manager";
        ASSERT_EQ(Engine::video.videos.size(), 1u);
        EXPECT_EQ(Engine::video.videos["intro"].frames.size(), 2u);
        EXPECT_EQ(Engine::video.videos["intro"].currentFrame, 1);
    }
}

TEST_F(Videos, DrawShowsTheCurrentFrameAtPositionAndScaleAboveBothLayers)
{
    buildLayers();
    // Frame 2 is missing, so the loaded frames are 1, 3 and 4 at indexes 0, 1 and 2. The cases
    // below set currentFrame by these indexes, not by file number.
    Engine::video.addPack(clipPack({1, 2, 3, 4}));
    ASSERT_TRUE(Engine::video.play("clip", "clip"));
    Engine::video.videos["empty"] = runningVideo(0, 0.f);

    // Drawn at (60, 40) scaled (4, 5): the 20 x 10 frame covers x 60..139 and
    // y 40..89, across the 2D sprite's right edge at x = 100.
    struct Case {
        const char* what;
        const char* name;
        std::function<void()> prepare;
        bool drawn;
        sf::Color color;
    };
    // The cases build on each other: "held" and "stopped" still show index 1, which "advanced"
    // set. Neither pausing nor stopping hides a video; only an unknown name or an empty frame list
    // draws nothing.
    const Case cases[] = {
        {"started", "clip", [] {}, true, kFrame1},
        {"advanced", "clip", [] { Engine::video.videos["clip"].currentFrame = 1; }, true, kFrame3},
        {"held", "clip", [] { Engine::video.pause("clip"); }, true, kFrame3},
        {"stopped", "clip", [] { Engine::video.stop("clip"); }, true, kFrame3},
        {"last frame", "clip", [] { Engine::video.videos["clip"].currentFrame = 2; }, true, kFrame4},
        {"unknown name", "nothing", [] {}, false, sf::Color()},
        {"no frames", "empty", [] {}, false, sf::Color()},
        {"no frames, stopped", "empty", [] { Engine::video.stop("empty"); }, false, sf::Color()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const auto videosBefore = Engine::video.videos.size();
        const int32_t frameBefore = Engine::video.videos["clip"].currentFrame;
        const bool playingBefore = Engine::video.videos["clip"].playing;

        // The layers are drawn again for each case, because the contents of the back buffer after
        // display() cannot be relied on and the previous case's frame must be gone.
        drawLayers();
        Engine::video.draw(Engine::window, c.name, 60.f, 40.f, 4.f, 5.f);
        const sf::Image shot = grab();
        Engine::window.display();

        // The first four points lie two pixels inside the corners of the drawn area. The last two
        // sit either side of x = 100, so the frame is checked over the 2D sprite and over the bare
        // 3D layer.
        const int inside[][2] = {{62, 42}, {137, 42}, {62, 87}, {137, 87}, {98, 65}, {102, 65}};
        for (const auto& p : inside) {
            SCOPED_TRACE(testing::Message() << "inside at " << p[0] << ", " << p[1]);
            EXPECT_TRUE(colorNear(shot.getPixel(p[0], p[1]), c.drawn ? c.color : under(p[0])));
        }
        // The first six points lie three pixels beyond an edge, such as 57 left of 60 and 142
        // right of 139, so a wrong position or scale shows up. The last two are near opposite
        // corners of the window.
        const int outside[][2] = {{57, 65}, {142, 65}, {80, 37}, {120, 37}, {80, 92}, {120, 92}, {5, 5}, {195, 145}};
        for (const auto& p : outside) {
            SCOPED_TRACE(testing::Message() << "outside at " << p[0] << ", " << p[1]);
            EXPECT_TRUE(colorNear(shot.getPixel(p[0], p[1]), under(p[0])));
        }
        // Drawing changes nothing.
        EXPECT_EQ(Engine::video.videos.size(), videosBefore);
        EXPECT_EQ(Engine::video.videos["clip"].currentFrame, frameBefore);
        EXPECT_EQ(Engine::video.videos["clip"].playing, playingBefore);
    }
}

TEST_F(Videos, EngineDisplayAdvancesAndDrawsTheIntroAboveBothCanvases)
{
    // The frame is read after Engine::display has presented it, which needs a
    // GL that keeps the back buffer across the swap.
    Engine::window.clear(sf::Color::Magenta);
    // Presents a magenta frame and then looks for it in the back buffer. If the swap did not keep
    // it, the grabs after Engine::display below would prove nothing, so the test is skipped.
    Engine::window.display();
    if (grab().getPixel(kWidth / 2, kHeight / 2) != sf::Color::Magenta)
        GTEST_SKIP() << "this GL does not keep the back buffer after a swap; the frame cannot be read back";

    buildLayers();
    Engine::video.addPack(clipPack({1, 2, 3, 4}, 0.f));
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    // The same frames under another name are never drawn by the engine.
    ASSERT_TRUE(Engine::video.play("clip", "elsewhere"));
    // Keeps the two videos on different frames: over the three displays "intro" goes 1, 2, 0 and
    // this one 0, 1, 2. If the engine drew this one over the intro, the colours would not match.
    Engine::video.videos["elsewhere"].currentFrame = 2;

    // Frames [red, yellow, cyan] at 0 s per frame: every display moves on
    // first and then draws.
    const sf::Color expected[] = {kFrame3, kFrame4, kFrame1};
    for (const sf::Color& color : expected) {
        Engine::display();
        const sf::Image shot = grab();
        SCOPED_TRACE(Engine::video.videos["intro"].currentFrame);
        // The intro is drawn at the window's top left corner in its own size. One point near each
        // of two opposite corners must have its colour, and the points two pixels past its right
        // and bottom edges must already show the 2D sprite.
        EXPECT_TRUE(colorNear(shot.getPixel(1, 1), color));
        EXPECT_TRUE(colorNear(shot.getPixel(kFrameWidth - 2, kFrameHeight - 2), color));
        EXPECT_TRUE(colorNear(shot.getPixel(kFrameWidth + 2, 5), kLayer2d)) << "drawn at scale 1";
        EXPECT_TRUE(colorNear(shot.getPixel(5, kFrameHeight + 2), kLayer2d)) << "drawn at scale 1";
        EXPECT_TRUE(colorNear(shot.getPixel(150, 75), kLayer3d));
    }
    // Three updates of three frames lead back to the start, 2, 0, 1, 2, so the video that is not
    // drawn ends on the index it was given.
    EXPECT_EQ(Engine::video.videos["elsewhere"].currentFrame, 2) << "every video is updated, frame time 0";
}

} // namespace
} // namespace media_files
