// Media managers: the frame advance rule, frame-sequence loading, videos on
// real pixels above both canvases, and sounds and songs played through
// OpenAL Soft's file-writing output.

#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "tests/support/wave_output.h"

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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sound devices opened in this process, by the engine's look-up and by SFML.
std::atomic<int> deviceOpens{0};

} // namespace

// Counts every device opened on the way to OpenAL's own alcOpenDevice: the
// engine and SFML's audio module call it by name, and find this one first.
extern "C" ALCdevice* alcOpenDevice(const ALCchar* name)
{
    using Open = ALCdevice* (*)(const ALCchar*);
    // RTLD_NEXT finds the definition that follows this one in the search order, which is the
    // library's; looking up the plain name would find this function again and recurse. Being
    // static, the pointer is looked up once.
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "alcOpenDevice"));
    // Counted before the call, so an attempt that fails counts too.
    ++deviceOpens;
    // Where no further definition exists, the caller gets the null that a device which cannot be
    // opened gives.
    return open ? open(name) : nullptr;
}

namespace {

using wave::readRecording;
using wave::Recording;
using wave::useWaveOutput;

// ---------------------------------------------------------------------------
// Helpers

// A fresh directory under the system temp dir that the test works in; the
// previous working directory is restored and the directory removed at the end.
class WorkDir {
public:
    // The old working directory is noted in the initializer list, before the body moves into the
    // new one.
    WorkDir()
        : previous_(fs::current_path())
    {
        // mkdtemp writes the name it chose over the XXXXXX, so it needs a writable string, which
        // then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "brasslark-media-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::current_path(path_);
    }
    // Steps out of the directory before removing it. The overloads with an error code do not throw
    // on a failed file operation, which matters in a destructor.
    ~WorkDir()
    {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time and set the working directory back
    // twice.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    fs::path previous_;
    fs::path path_;
};

// Returns void because ASSERT_TRUE needs that. A failed save is recorded and leaves this function
// alone, so the calling test goes on.
void writeImage(const std::string& file, unsigned width, unsigned height, sf::Color color)
{
    // A bare name such as green.png has no parent to create.
    if (fs::path(file).has_parent_path())
        fs::create_directories(fs::path(file).parent_path());
    sf::Image image;
    image.create(width, height, color);
    ASSERT_TRUE(image.saveToFile(file)) << file;
}

::testing::AssertionResult colorNear(sf::Color actual, sf::Color expected)
{
    // A channel may differ by up to 8 of 255 and alpha is not looked at. The casts to int avoid
    // wrap-around in the difference: 0 - 1 must count as 1 and not as 255.
    const auto off = [](sf::Uint8 a, sf::Uint8 b) { return std::abs(int(a) - int(b)) > 8; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b))
        return ::testing::AssertionFailure() << "got (" << int(actual.r) << ", " << int(actual.g) << ", "
                                             << int(actual.b) << "), expected (" << int(expected.r) << ", "
                                             << int(expected.g) << ", " << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

// Splits at newlines and drops empty lines, so the size of the result is the number of messages a
// test compares with.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// ---------------------------------------------------------------------------
// The advance rule, driven by a simulated clock

enum class State { Advancing, Held, Stopped };

// One step of the simulated clock: the time is added first, then the video is asked to advance
// under this state.
struct Tick {
    float seconds;  // time passed since the previous tick
    State state;    // the video's flags during this tick
};

struct Timeline {
    const char* what;
    int frames;
    float frameTime;
    std::vector<Tick> ticks;
    std::vector<int32_t> shown;  // currentFrame after each tick
    int restarts;                // how often the clock had to be restarted
};

// Makes `count` equal ticks, so that a timeline reads as a sum of stretches.
std::vector<Tick> every(float seconds, int count, State state = State::Advancing)
{
    return std::vector<Tick>(static_cast<std::size_t>(count), Tick{seconds, state});
}

// Joins two stretches in order. The left one is taken by value and extended, so the operands stay
// as they were.
std::vector<Tick> operator+(std::vector<Tick> a, const std::vector<Tick>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(VideoAdvanceRule, FollowsEachTimeline)
{
    // In the first timeline the clock reads 0.2, 0.4 and 0.6 s; at 0.6 the frame moves and the
    // clock restarts from 0, losing the 0.1 s too many. So it moves at ticks 3, 6 and 9, and the
    // last move wraps from 2 to 0. The single frame at 0.1 s with 0.06 s ticks is due at ticks 2
    // and 4, which makes two restarts though the frame stays at 0.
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
        // Empty textures will do, because the rule needs the number of frames and not their
        // pixels.
        video.frames.resize(static_cast<std::size_t>(timeline.frames));
        video.frameTime = timeline.frameTime;
        float sinceRestart = 0;
        int restarts = 0;
        std::vector<int32_t> shown;
        for (const Tick& tick : timeline.ticks) {
            video.playing = tick.state != State::Stopped;
            video.paused = tick.state == State::Held;
            // Time keeps adding up while the video is held or stopped, as on a running clock. In
            // the 2 s pause it reads 2.05 s on resuming, yet that tick moves one frame and
            // restarts the clock.
            sinceRestart += tick.seconds;
            // advance() gets the seconds since the last restart and returns true when the caller
            // has to restart the clock. The test plays the caller here and counts how often that
            // happens.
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
    // A video in the playing state that never went through play(). Its textures hold no image, so
    // it serves for counting frames and not for looking at them.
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
    // With a frame time of 0 a frame is due at each update, however little time has passed between
    // two calls.
    manager.videos["a"] = runningVideo(3, 0.f);
    manager.videos["b"] = runningVideo(3, 0.f);
    manager.videos["held"] = runningVideo(3, 0.f);
    manager.videos["held"].paused = true;
    manager.videos["stopped"] = runningVideo(3, 0.f);
    manager.videos["stopped"].playing = false;
    // Due after a million seconds, so it stays on frame 0 during the test and shows that playing
    // alone does not move a video.
    manager.videos["slow"] = runningVideo(3, 1e6f);

    manager.update();
    manager.update();
    // Two updates took it from 0 to 2, the last of three frames; the next one below wraps to 0.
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
    manager.videos["v"].clock.restart();
    // The sleep is longer than the 50 ms frame time, so the update below finds a frame due, and it
    // leaves a reading that a forgotten restart would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    const Steady::time_point before = Steady::now();
    manager.update();
    // Read before the closing time stamp on the next line, so the window covers the whole life of
    // a clock restarted in update(), however slowly the machine runs.
    const float elapsed = manager.videos["v"].clock.getElapsedTime().asSeconds();
    const float window = std::chrono::duration<float>(Steady::now() - before).count();

    EXPECT_EQ(manager.videos["v"].currentFrame, 1);
    // A clock restarted inside update() cannot have run longer than update()
    // itself; one left running would still count the 120 ms of sleep.
    EXPECT_LE(elapsed, window + 1e-4f);
}

TEST(VideoManagerControls, PauseResumeAndStopSetTheFlags)
{
    VideoManager manager;
    manager.videos["v"] = runningVideo(4, 0.f);
    PlayingVideo& video = manager.videos["v"];

    struct Step {
        const char* what;
        std::function<bool()> operation;
        bool playing, paused;
        int32_t frameAfterUpdate;
    };
    // The steps run on one video, each from the state the last one left. At frame time 0 an update
    // moves whenever the flags allow it, so the frames go 0, 1, 1, 1, 2. Pausing a stopped video
    // leaves `playing` false; resuming sets it and clears `paused`.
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
        // The update after each step shows that the flags take effect and are not merely stored.
        manager.update();
        EXPECT_EQ(video.currentFrame, step.frameAfterUpdate);
    }

    EXPECT_FALSE(manager.pause("other"));
    EXPECT_FALSE(manager.resume("other"));
    EXPECT_FALSE(manager.stop("other"));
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
    // Accepted is a single %d with an optional width, padded with zeros or blanks; %% stands for a
    // percent sign. The width is a minimum, so 1234 under %03d keeps its four digits, and the
    // minus sign counts: -3 under %02d is already two characters. An empty path adds no slash in
    // front of the name. No number, two numbers, another conversion, a three-digit width or a lone
    // % is refused.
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
        // A marker to show that a refused pattern leaves the caller's string alone.
        std::string file = "untouched";
        EXPECT_EQ(pack.framePath(c.number, file), c.accepted);
        EXPECT_EQ(file, c.accepted ? std::string(c.file) : std::string("untouched"));
    }
}

// ---------------------------------------------------------------------------
// Loading and drawing videos

const sf::Color kFrame1(255, 0, 0);    // red
const sf::Color kFrame3(255, 255, 0);  // yellow
const sf::Color kFrame4(0, 255, 255);  // cyan
const sf::Color kLayer2d(0, 255, 0);   // green, left half of the window
const sf::Color kLayer3d(0, 0, 255);   // blue clear colour, seen on the right half
constexpr unsigned kFrameWidth = 20, kFrameHeight = 10;
constexpr int kWidth = 200, kHeight = 150;

// Frames 1, 3 and 4 of "clips/frame_%03d.png" exist; frame 2 is missing.
class Videos : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The window is a static of the engine, so it is made once for the whole suite, and one
        // that is already open is kept.
        if (!Engine::window.isOpen()) {
            // In order: 24 depth bits, 8 stencil bits, no antialiasing, OpenGL 4.5.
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
        ASSERT_EQ(Engine::window.getSize(), sf::Vector2u(kWidth, kHeight));
        // The managers are statics and outlive each fixture, so a test starts by emptying them of
        // anything left from before.
        Engine::video.videos.clear();
        Engine::video.packs.clear();
        // These relative paths land in the temporary directory: `dir` is a member, built before
        // SetUp runs, and has already changed the working directory.
        writeImage("clips/frame_001.png", kFrameWidth, kFrameHeight, kFrame1);
        writeImage("clips/frame_003.png", kFrameWidth, kFrameHeight, kFrame3);
        writeImage("clips/frame_004.png", kFrameWidth, kFrameHeight, kFrame4);
        writeImage("green.png", 4, 4, kLayer2d);
    }

    void TearDown() override
    {
        Engine::video.videos.clear();
        Engine::video.packs.clear();
        Engine::c2d.gui.deleteAll();
        Engine::c2d.update();
        Engine::c3d.world.scene.clearAll();
    }

    // The default frame time of a million seconds holds a video on its frame, so drawing tests
    // choose the frame themselves. Tests of the stepping pass their own time.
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
        image->left = 0;
        image->top = 0;
        image->right = 4;
        image->bottom = 4;
        // Half the window, 100 pixels, which is the edge that under() and the sample points of the
        // drawing test count on.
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
        // The 3D canvas changes GL state behind SFML's back; the reset gives SFML the state it
        // expects before the 2D canvas is drawn through it.
        Engine::window.resetGLStates();
        Engine::c2d.apply(Engine::window, Engine::width, Engine::height, false);
    }

    // The window's back buffer as an image, top row first.
    static sf::Image grab()
    {
        // GL calls act on the context current in this thread, so the window's has to be made
        // current first.
        Engine::window.setActive(true);
        glFinish();
        // The picture is read from the back buffer, so a test grabs before it calls display(),
        // except where it has checked that the buffer survives the swap.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<sf::Uint8> pixels(std::size_t(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<sf::Uint8> flipped(pixels.size());
        const std::size_t row = std::size_t(kWidth) * 4;
        // GL hands over the bottom row first while sf::Image wants the top one first: row 0 of the
        // result is row 149 of what was read.
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(&pixels[std::size_t(kHeight - 1 - y) * row], row, &flipped[std::size_t(y) * row]);
        sf::Image image;
        image.create(kWidth, kHeight, flipped.data());
        return image;
    }

    // What the layers alone show at a pixel.
    static sf::Color under(int x) { return x < kWidth / 2 ? kLayer2d : kLayer3d; }

    // Made before SetUp and destroyed after TearDown, so the frame files exist for as long as the
    // fixture's code runs.
    WorkDir dir;
};

TEST_F(Videos, PlayLoadsTheFramesInListOrderAndLeavesOutAMissingOne)
{
    // Frame 2 has no file, so the list 3, 1, 2, 4 leaves three textures: yellow, red, cyan. An
    // order by number or an empty texture in place of frame 2 would both show.
    Engine::video.addPack(clipPack({3, 1, 2, 4}, 0.25f));

    using Steady = std::chrono::steady_clock;
    ::testing::internal::CaptureStderr();
    // The start of the window that the video's clock is measured against: a clock started inside
    // play() is younger than this point.
    const Steady::time_point before = Steady::now();
    const bool started = Engine::video.play("clip", "intro");
    // The clock read first, then the time since before the call: a clock
    // restarted inside play() cannot have run longer.
    const float clockAfterPlay = started ? Engine::video.videos.at("intro").clock.getElapsedTime().asSeconds() : 0.f;
    const float sincePlay = std::chrono::duration<float>(Steady::now() - before).count();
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
    // A loadable frame after the long run of missing ones shows that loading goes on past them to
    // the end of the list.
    list.push_back(3);
    Engine::video.addPack(clipPack(list));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "video: cannot load frame clips/frame_002.png\n");
    const PlayingVideo& video = Engine::video.videos.at("intro");
    ASSERT_EQ(video.frames.size(), 2u);
    EXPECT_TRUE(colorNear(video.frames[0].copyToImage().getPixel(5, 5), kFrame1));
    EXPECT_TRUE(colorNear(video.frames[1].copyToImage().getPixel(5, 5), kFrame3));
}

TEST_F(Videos, PlayReplacesAVideoOfTheSameNameFromTheStart)
{
    using Steady = std::chrono::steady_clock;
    // At frame time 0 the update below moves to frame 1. Together with pause and stop that leaves
    // a frame and flags which differ from those of a fresh video, so the second play() has to
    // reset each of them.
    Engine::video.addPack(clipPack({1, 3, 4}, 0.f));
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    Engine::video.update();
    Engine::video.pause("intro");
    Engine::video.stop("intro");
    ASSERT_EQ(Engine::video.videos.at("intro").currentFrame, 1);
    // Gives the old clock a reading of at least 120 ms; if it were carried over, it would exceed
    // the time since the second play().
    std::this_thread::sleep_for(std::chrono::milliseconds(120));

    FramePack other = clipPack({4}, 0.5f);
    other.name = "other";
    Engine::video.addPack(other);
    const Steady::time_point before = Steady::now();
    ASSERT_TRUE(Engine::video.play("other", "intro"));
    const PlayingVideo& video = Engine::video.videos.at("intro");
    // The clock is read first and the window closed afterwards, so a slow machine can only widen
    // the window.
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
    // "Every frame missing" gives three lines: one for frame 2, one for frame 9 and one for the
    // video that has nothing to show. The other rows fail before any file is tried and give one.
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
        // The pack has the same name "clip" in each round, and the packs are not cleared in
        // between, so adding it must replace the earlier one; otherwise a round would play the
        // frames of the last.
        Engine::video.addPack(pack);

        ::testing::internal::CaptureStderr();
        const bool started = Engine::video.play(c.pack, "intro");
        const std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(started);
        EXPECT_EQ(lines(errors).size(), c.errorLines) << errors;
        // That text is SFML's own message, which would come on top of the manager's line if its
        // error output were let through.
        EXPECT_EQ(errors.find("Failed to load image"), std::string::npos) << "reported once, by the manager";
        ASSERT_EQ(Engine::video.videos.size(), 1u);
        EXPECT_EQ(Engine::video.videos["intro"].frames.size(), 2u);
        EXPECT_EQ(Engine::video.videos["intro"].currentFrame, 1);
    }
}

TEST_F(Videos, DrawShowsTheCurrentFrameAtPositionAndScaleAboveBothLayers)
{
    buildLayers();
    // With frame 2 missing the textures are red, yellow and cyan at indices 0, 1 and 2, the
    // indices the cases below set.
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
    // The cases run in order on the same video: the frame set to 1 in "advanced" is still the one
    // shown in "held" and "stopped".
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
        // Taken before drawing, so that a draw() which adds an entry for an unknown name is
        // caught. "clip" exists already, so the look-ups by [] below add nothing themselves.
        const auto videosBefore = Engine::video.videos.size();
        const int32_t frameBefore = Engine::video.videos["clip"].currentFrame;
        const bool playingBefore = Engine::video.videos["clip"].playing;

        drawLayers();
        Engine::video.draw(Engine::window, c.name, 60.f, 40.f, 4.f, 5.f);
        const sf::Image shot = grab();
        Engine::window.display();

        // The corners are sampled two pixels in from the edges, for instance 62 and 137 in
        // 60..139, so rounding at the border does not matter. The points at x 98 and 102 lie on
        // either side of the sprite's edge, over each of the two layers.
        const int inside[][2] = {{62, 42}, {137, 42}, {62, 87}, {137, 87}, {98, 65}, {102, 65}};
        for (const auto& p : inside) {
            SCOPED_TRACE(testing::Message() << "inside at " << p[0] << ", " << p[1]);
            EXPECT_TRUE(colorNear(shot.getPixel(p[0], p[1]), c.drawn ? c.color : under(p[0])));
        }
        // Points three pixels beyond each edge, above both layers where the edge spans them, and
        // two near the window's corners. They must show the layers unchanged.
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
    Engine::window.display();
    // A trial on a plain colour: if the centre is no longer magenta after the swap, the checks
    // below would read an undefined buffer, so the test is skipped.
    if (grab().getPixel(kWidth / 2, kHeight / 2) != sf::Color::Magenta)
        GTEST_SKIP() << "this GL does not keep the back buffer after a swap; the frame cannot be read back";

    buildLayers();
    Engine::video.addPack(clipPack({1, 2, 3, 4}, 0.f));
    ASSERT_TRUE(Engine::video.play("clip", "intro"));
    // The same frames under another name are never drawn by the engine.
    ASSERT_TRUE(Engine::video.play("clip", "elsewhere"));
    // Set to the cyan frame, which differs from what "intro" shows in the first and third rounds,
    // so a mix-up of the two names would be seen.
    Engine::video.videos["elsewhere"].currentFrame = 2;

    // Frames [red, yellow, cyan] at 0 s per frame: every display moves on
    // first and then draws.
    const sf::Color expected[] = {kFrame3, kFrame4, kFrame1};
    for (const sf::Color& color : expected) {
        Engine::display();
        const sf::Image shot = grab();
        SCOPED_TRACE(Engine::video.videos["intro"].currentFrame);
        EXPECT_TRUE(colorNear(shot.getPixel(1, 1), color));
        EXPECT_TRUE(colorNear(shot.getPixel(kFrameWidth - 2, kFrameHeight - 2), color));
        EXPECT_TRUE(colorNear(shot.getPixel(kFrameWidth + 2, 5), kLayer2d)) << "drawn at scale 1";
        EXPECT_TRUE(colorNear(shot.getPixel(5, kFrameHeight + 2), kLayer2d)) << "drawn at scale 1";
        // A point on the right half, away from the video, still shows the 3D canvas, so the frame
        // has not covered the rest of the window.
        EXPECT_TRUE(colorNear(shot.getPixel(150, 75), kLayer3d));
    }
    // Three displays took it 2, 0, 1, 2: back where it began, which it would also be if it had not
    // moved.
    EXPECT_EQ(Engine::video.videos["elsewhere"].currentFrame, 2) << "every video is updated, frame time 0";
}

// ---------------------------------------------------------------------------
// Releasing everything at exit, after the window has gone

constexpr float kToneAmplitude = 0.5f;

// 440 Hz, mono, 44.1 kHz, saved in the format the extension names.
bool writeTone(const std::string& file, float seconds)
{
    std::vector<sf::Int16> samples(std::size_t(44100 * seconds));
    // The peak is 32767 * 0.5, about half of full scale, so neither doubling by a wrong level nor
    // a loss to silence could pass for the right loudness.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<sf::Int16>(32767 * kToneAmplitude * std::sin(2 * 3.14159265358979 * 440 * double(i) / 44100));
    sf::SoundBuffer buffer;
    return buffer.loadFromSamples(samples.data(), samples.size(), 1, 44100) && buffer.saveToFile(file);
}

// Fills the engine's static video and audio managers with live textures,
// buffers, a playing sound and a playing song, then leaves the program the
// way the game does: the statics go in reverse order of construction, the
// window first, then the videos' textures, then songs, buffers and sounds.
[[noreturn]] void fillTheManagersAndExit()
{
    std::string pattern = (fs::temp_directory_path() / "brasslark-exit-XXXXXX").string();
    // _Exit leaves at once without running the destructors of statics. The codes 2, 3 and 4 tell
    // which step of the setup failed, and none of them is the 0 the test waits for.
    if (!mkdtemp(pattern.data()))
        std::_Exit(2);
    const fs::path dir = pattern;
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    // Has to come before the first sound, because the device is looked for once in a process and
    // keeps the configuration it found then.
    useWaveOutput(dir, dir / "output.wav");

    writeImage("clips/frame_001.png", kFrameWidth, kFrameHeight, kFrame1);
    Engine::window.create(sf::VideoMode(kWidth, kHeight, 32), "Brasslark media exit");
    FramePack pack;
    pack.name = "clip";
    pack.path = "clips";
    pack.pattern = "frame_%03d.png";
    // The same file listed twice gives two textures to release.
    pack.frameList = {1, 1};
    Engine::video.addPack(pack);
    if (!Engine::video.play("clip", "intro"))
        std::_Exit(3);
    Engine::display();

    if (!writeTone("tone.wav", 0.5f) || !Engine::audio.playSound("tone.wav")
        || !Engine::audio.openSong("song", "tone.wav", true) || !Engine::audio.playSong("song"))
        std::_Exit(4);

    // An open stream keeps its file; the directory can go now.
    fs::current_path(previous);
    fs::remove_all(dir);
    // std::exit runs the destructors of statics, which is what is tested here, but not those of
    // this function's locals.
    std::exit(0);
}

TEST(MediaAtExit, TexturesAndSoundsAreReleasedAfterTheWindow)
{
    // In this style the child starts the test binary afresh and runs just this test, so it does
    // not inherit the parent's window, GL context or audio threads halfway through their work.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A crash while the statics are released ends the child by a signal instead of code 0, and so
    // fails the test.
    EXPECT_EXIT(fillTheManagersAndExit(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Audio through OpenAL Soft's wave output

TEST(AudioLevels, AreClampedToTheScaleAndUnknownLevelsIgnored)
{
    struct Case {
        // An int and not the enum, so that the table can hold 3, which names no level.
        int level;
        float value;
        float master, sounds, music;
    };
    // 250 is cut to 100 and -20 raised to 0. NaN compares false with everything and so slips
    // through a plain pair of comparisons; it has to end at 0. Level 3 lies just past the three
    // volumes and must change none of them.
    const Case cases[] = {
        {AudioManager::Sounds, 42.5f, 100, 42.5f, 100},
        {AudioManager::Music, 250, 100, 100, 100},
        {AudioManager::Master, -20, 0, 100, 100},
        {AudioManager::Master, std::nanf(""), 0, 100, 100},
        {3, 0, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " set to " << c.value);
        AudioManager audio;
        audio.setVolume(static_cast<AudioManager::Level>(c.level), c.value);
        EXPECT_EQ(audio.volumes[0], c.master);
        EXPECT_EQ(audio.volumes[1], c.sounds);
        EXPECT_EQ(audio.volumes[2], c.music);
        // The manager must still be whole enough to use and destroy.
        EXPECT_FALSE(audio.playSong("none"));
    }
}

// OpenAL Soft is pointed at a configuration that selects its wave writer, so
// every device session (from the first SFML audio object to the last) is
// written to one file.
class Audio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "brasslark-audio-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            problem_ = "cannot make a temporary directory";
            return;
        }
        home_ = pattern;
        output_ = home_ / "output.wav";
        // Set before any SFML audio object exists, since the first one opens the device and with
        // it fixes where the output goes.
        useWaveOutput(home_, output_);

        std::ostringstream log;
        // SFML reports a failed device on its error stream and not through a return value, so the
        // text is caught here and searched below.
        std::streambuf* previous = sf::err().rdbuf(log.rdbuf());
        bool written;
        {
            // SFML closes the device with its last audio object. This one spans both calls of
            // writeTone, whose own buffers come and go, so the device is opened once; the end of
            // the block closes it again.
            sf::SoundBuffer keepsTheDeviceOpen;
            written = writeTone((home_ / "tone.wav").string(), 0.3f) && writeTone((home_ / "song.ogg").string(), 0.4f);
        }
        // SFML must get its old stream buffer back before `log` goes, or it would write into a
        // destroyed one.
        sf::err().rdbuf(previous);
        // A missing device is looked at first, as it would also explain the other two problems and
        // makes the clearest reason to skip.
        if (log.str().find("audio device") != std::string::npos || log.str().find("audio context") != std::string::npos)
            problem_ = "no audio device could be opened: " + log.str();
        else if (!fs::exists(output_))
            problem_ = "OpenAL Soft did not use its wave output (no " + output_.string() + ")";
        else if (!written)
            problem_ = "could not write the test sounds: " + log.str();
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        if (!home_.empty())
            fs::remove_all(home_, ignored);
    }

    void SetUp() override
    {
        // Skipping here leaves out the test's body, but TearDown still runs; that is why it checks
        // whether previousDir_ was ever set.
        if (!problem_.empty())
            GTEST_SKIP() << "Audio output not testable here: " << problem_;
        previousDir_ = fs::current_path();
        fs::current_path(home_);
    }

    void TearDown() override
    {
        std::error_code ignored;
        if (!previousDir_.empty())
            fs::current_path(previousDir_, ignored);
    }

    // Tells whether anything is in the Playing state. A paused sound or song does not count, so a
    // test that pauses one has to start it again before it waits for its end.
    static bool busy(const AudioManager& audio)
    {
        for (const auto& sound : audio.sounds)
            if (sound->getStatus() == sf::Sound::Playing)
                return true;
        // An entry may stand without a stream, so the pointer is checked before it is asked for
        // its status.
        for (const auto& entry : audio.songs)
            if (entry.second.music && entry.second.music->getStatus() == sf::Music::Playing)
                return true;
        return false;
    }

    // Polls every 5 ms and gives up after a minute, so that a stuck device fails the test instead
    // of hanging it.
    static bool waitUntilQuiet(const AudioManager& audio)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (busy(audio)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Runs `body` on a fresh manager, lets everything it started play out,
    // closes the device with the manager and returns what was written.
    static Recording record(const std::function<void(AudioManager&)>& body)
    {
        {
            // The manager lives in a block of its own: its end releases the last audio objects,
            // which closes the device and completes the file. Read any earlier, the recording
            // could lack its end.
            AudioManager audio;
            // An ASSERT_ that fails inside `body` leaves just that function; the recording is
            // still finished and read.
            body(audio);
            EXPECT_TRUE(waitUntilQuiet(audio)) << "still playing after a minute";
        }
        Recording r = readRecording(output_);
        EXPECT_EQ(r.error, "");
        EXPECT_GT(r.frames, 0u) << "the device wrote nothing";
        return r;
    }

    // Empty when the output works; otherwise the reason each test of the suite gives for skipping.
    static inline std::string problem_;
    static inline fs::path home_;
    static inline fs::path output_;
    fs::path previousDir_;
};

// One row of the loudness tests. Levels run from 0 to 100, while the expected loudness is a
// fraction.
struct Levels {
    const char* what;
    float master, sounds, music;
    float songOwn;   // the song's own level
    float expected;  // loudness relative to everything at full; 0 is silence
};

// Compares peaks as a ratio, so the device's way of spreading a tone over its channels cancels
// out. Silence has its own absolute limit, as the wide tolerance of 0.06 would let a faint sound
// pass for it.
void expectLoudness(const Recording& r, const Recording& reference, float expected)
{
    if (expected == 0.f) {
        EXPECT_LT(r.peak, 1e-4f) << "silence expected";
    } else {
        EXPECT_NEAR(r.peak / reference.peak, expected, 0.06f) << "peak " << r.peak << " against " << reference.peak;
    }
}

TEST_F(Audio, ASoundIsHeardAtMasterTimesSoundsLevel)
{
    const Recording reference = record([](AudioManager& audio) { ASSERT_TRUE(audio.playSound("tone.wav")); });
    // A mono tone at half of full scale, whatever the device spreads it over.
    ASSERT_GT(reference.peak, 0.1f) << "the played sound must not be silent";

    // The levels multiply: half of master and half of sounds leave 0.5 * 0.5 = 0.25. Values
    // outside the scale are clamped first, so 250 sounds like 100.
    const Levels cases[] = {
        {"master off", 0, 100, 100, 100, 0.f},
        {"sounds off", 100, 0, 100, 100, 0.f},
        {"music level leaves sounds alone", 100, 100, 0, 100, 1.f},
        {"half master", 50, 100, 100, 100, 0.5f},
        {"half master and half sounds", 50, 50, 100, 100, 0.25f},
        {"above 100 is full", 250, 100, 100, 100, 1.f},
        {"below 0 is silence", 100, -20, 100, 100, 0.f},
    };
    for (const Levels& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new manager with all levels at full, so nothing carries over from the
        // case before.
        const Recording r = record([&](AudioManager& audio) {
            audio.setVolume(AudioManager::Master, c.master);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            audio.setVolume(AudioManager::Music, c.music);
            ASSERT_TRUE(audio.playSound("tone.wav"));
        });
        expectLoudness(r, reference, c.expected);
    }
}

TEST_F(Audio, ASongIsHeardAtMasterTimesMusicTimesItsOwnLevel)
{
    const Recording reference = record([](AudioManager& audio) {
        ASSERT_TRUE(audio.openSong("theme", "song.ogg"));
        ASSERT_TRUE(audio.playSong("theme"));
    });
    ASSERT_GT(reference.peak, 0.1f) << "the played song must not be silent";

    // The levels change after the song is opened: they must reach it.
    const Levels cases[] = {
        {"music off", 100, 100, 0, 100, 0.f},
        {"master off", 0, 100, 100, 100, 0.f},
        {"sounds level leaves songs alone", 100, 0, 100, 100, 1.f},
        {"half master and half music", 50, 100, 50, 100, 0.25f},
        {"the song's own level at half", 100, 100, 100, 50, 0.5f},
    };
    for (const Levels& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            ASSERT_TRUE(audio.openSong("theme", "song.ogg"));
            // Written to the entry alone, past the manager; a later setVolume or playSong has to
            // carry it to the open stream.
            audio.songs.at("theme").volume = c.songOwn;
            audio.setVolume(AudioManager::Master, c.master);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            audio.setVolume(AudioManager::Music, c.music);
            ASSERT_TRUE(audio.playSong("theme"));
        });
        expectLoudness(r, reference, c.expected);
    }
}

TEST_F(Audio, SongsPlayPauseStopAndReopenByName)
{
    AudioManager audio;
    ASSERT_TRUE(audio.openSong("theme", "song.ogg", true));
    // This reference is used again after the name is reopened, so openSong must refill the
    // existing entry and not erase it and insert another.
    Song& song = audio.songs.at("theme");
    EXPECT_EQ(song.name, "theme");
    EXPECT_EQ(song.path, "song.ogg");
    ASSERT_TRUE(song.music);
    EXPECT_TRUE(song.music->getLoop());
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped) << "opening does not start it";

    EXPECT_TRUE(audio.playSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Playing);
    EXPECT_TRUE(audio.pauseSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Paused);
    // The same call resumes a paused song and starts a stopped one.
    EXPECT_TRUE(audio.playSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Playing);
    EXPECT_TRUE(audio.stopSong("theme"));
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped);
    // Stopping goes back to the beginning, unlike pausing.
    EXPECT_EQ(song.music->getPlayingOffset(), sf::Time::Zero);

    // Reopening the name replaces the stream.
    EXPECT_TRUE(audio.playSong("theme"));
    // The song was looping and playing; reopened without the loop argument it must be neither.
    ASSERT_TRUE(audio.openSong("theme", "tone.wav"));
    EXPECT_EQ(audio.songs.size(), 1u);
    EXPECT_EQ(song.path, "tone.wav");
    EXPECT_FALSE(song.music->getLoop());
    EXPECT_EQ(song.music->getStatus(), sf::Music::Stopped);
    // song.ogg lasts 0.4 s and tone.wav 0.3 s, so the length proves that the stream itself was
    // exchanged and not merely the path.
    EXPECT_NEAR(song.music->getDuration().asSeconds(), 0.3f, 0.01f);

    EXPECT_FALSE(audio.playSong("other"));
    EXPECT_FALSE(audio.pauseSong("other"));
    EXPECT_FALSE(audio.stopSong("other"));
    EXPECT_EQ(audio.songs.count("other"), 0u);
}

TEST_F(Audio, SoundsShareTheirBufferAndReuseFinishedPlayers)
{
    AudioManager audio;
    ASSERT_TRUE(audio.playSound("tone.wav"));
    // Held, so that it is unfinished however slowly this runs.
    audio.sounds[0]->pause();
    // The first player is paused, not finished, so this call may not take it and has to add a
    // second one on the same buffer.
    ASSERT_TRUE(audio.playSound("tone.wav"));
    EXPECT_EQ(audio.buffers.size(), 1u) << "one buffer per file";
    ASSERT_EQ(audio.sounds.size(), 2u) << "an unfinished sound is not cut off";
    // An sf::Sound keeps a pointer to its buffer, so a buffer has to stay at its address while the
    // list of buffers grows.
    EXPECT_EQ(audio.sounds[0]->getBuffer(), audio.buffers[0].get());
    EXPECT_EQ(audio.sounds[1]->getBuffer(), audio.buffers[0].get());

    // A level change reaches sounds already playing.
    audio.setVolume(AudioManager::Sounds, 40);
    // Master is at 100 and the sounds were played at full volume, so the level of 40 arrives as it
    // is.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 40.f);
    EXPECT_FLOAT_EQ(audio.sounds[1]->getVolume(), 40.f);

    // The paused sound has to play to its end: waiting alone would count it as quiet, but it would
    // still not be free for reuse.
    audio.sounds[0]->play();
    ASSERT_TRUE(waitUntilQuiet(audio));
    // Remembered to show that the new sound goes to this very object, which is given another
    // buffer, and not to a new one put in its place.
    const sf::Sound* first = audio.sounds[0].get();
    ASSERT_TRUE(audio.playSound("song.ogg"));
    EXPECT_EQ(audio.sounds.size(), 2u) << "a finished player is used again";
    EXPECT_EQ(audio.buffers.size(), 2u);
    EXPECT_EQ(first->getBuffer(), audio.buffers[1].get());
    EXPECT_EQ(first->getStatus(), sf::Sound::Playing);
}

TEST_F(Audio, FilesThatCannotBeOpenedGiveFalseAndOneLine)
{
    std::ofstream("notes.wav") << "not a sound";
    AudioManager audio;
    ASSERT_TRUE(audio.openSong("theme", "song.ogg"));

    struct Case {
        const char* what;
        std::function<bool()> operation;
        const char* file;
    };
    // The last case goes to a name that is already open, so a failure that had dropped the old
    // stream first would be seen after the loop.
    const Case cases[] = {
        {"missing sound", [&] { return audio.playSound("missing.wav"); }, "missing.wav"},
        {"sound that is no sound", [&] { return audio.playSound("notes.wav"); }, "notes.wav"},
        {"missing song", [&] { return audio.openSong("other", "missing.ogg"); }, "missing.ogg"},
        {"song that is no song, over an open one", [&] { return audio.openSong("theme", "notes.wav"); },
            "notes.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // The capture takes in whatever the sound library prints on standard error as well, so one
        // line in all means its own report is kept out.
        const bool result = c.operation();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result);
        const std::vector<std::string> reported = lines(errors);
        ASSERT_EQ(reported.size(), 1u) << errors;
        EXPECT_NE(reported[0].find(c.file), std::string::npos) << reported[0];
    }
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.sounds.empty());
    ASSERT_EQ(audio.songs.size(), 1u) << "a failed open adds no song";
    EXPECT_EQ(audio.songs.at("theme").path, "song.ogg") << "and keeps the one it would have replaced";
    EXPECT_TRUE(audio.playSong("theme"));
}

// A tone made in memory: `seconds` of `frequency` at half of full scale,
// the same in every channel.
std::vector<std::int16_t> toneSamples(double frequency, float seconds, unsigned channels, unsigned rate)
{
    // A frame holds one sample for each channel, stored side by side: the second channel of frame
    // 2 in stereo is at index 2 * 2 + 1 = 5.
    const std::size_t frames = std::size_t(rate * seconds);
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int16_t>(
                32767 * kToneAmplitude * std::sin(2 * kPi * frequency * double(i) / rate));
    return samples;
}

// The strongest of `frequencies` in the recording, 8192 frames from where
// the sound begins.
double loudestOf(const Recording& r, const std::vector<double>& frequencies)
{
    // The recording may begin with silence of unknown length, so the tone is taken to start at the
    // first sample of at least 0.01.
    std::size_t start = 0;
    while (start < r.left.size() && std::fabs(r.left[start]) < 0.01f)
        ++start;
    // Starting below any possible amplitude makes the first frequency count even if nothing of it
    // is found.
    double loudest = 0, amplitude = -1;
    for (double f : frequencies) {
        // Skipping 512 frames leaves out the onset. At 44100 frames a second the window ends about
        // 0.197 s into the sound, still inside a 0.4 s tone played at pitch 2, which lasts 0.2 s.
        // Shorter tones or higher pitches would need a smaller window.
        const float a = wave::toneAmplitude(r.left, start + 512, 8192, r.rate, f);
        if (a > amplitude) {
            amplitude = a;
            loudest = f;
        }
    }
    return loudest;
}

TEST_F(Audio, SoundsMadeFromSamplesArePlayedByName)
{
    struct Case {
        const char* what;
        unsigned channels, rate;
    };
    const Case cases[] = {
        {"mono at 44.1 kHz", 1, 44100},
        {"stereo at 44.1 kHz", 2, 44100},
        {"mono at 22.05 kHz", 1, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.4f, c.channels, c.rate), c.channels, c.rate));
            ASSERT_TRUE(audio.playSound("beep"));
        });
        // The other candidates are where mistakes would land: stereo samples taken for mono sound
        // an octave low, at 330, and samples at 22050 taken for 44100 sound an octave high, at
        // 1320.
        EXPECT_EQ(loudestOf(r, {330, 440, 660, 1320}), 660) << "played at its own rate";
        EXPECT_GT(r.peak, 0.1f);
    }

    // A name already in use, file or memory, takes the new samples.
    AudioManager audio;
    ASSERT_TRUE(audio.playSound("tone.wav"));
    // The sound started on the line before may still be playing from this buffer, so the exchange
    // has to work on a buffer in use.
    ASSERT_TRUE(audio.addSound("tone.wav", toneSamples(660, 0.1f, 1, 44100), 1, 44100));
    ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.2f, 1, 44100), 1, 44100));
    ASSERT_TRUE(audio.addSound("beep", toneSamples(660, 0.3f, 2, 44100), 2, 44100));
    EXPECT_EQ(audio.buffers.size(), 2u) << "one buffer a name";
    // Buffers keep the order in which their names first came: tone.wav at 0, beep at 1. The
    // lengths show that the last samples given for each name are the ones kept.
    EXPECT_NEAR(audio.buffers[0]->getDuration().asSeconds(), 0.1f, 1e-3f);
    EXPECT_NEAR(audio.buffers[1]->getDuration().asSeconds(), 0.3f, 1e-3f);
    EXPECT_EQ(audio.buffers[1]->getChannelCount(), 2u);
}

TEST_F(Audio, EachCallHasItsOwnVolumeAndPitch)
{
    // Each recording has its own manager, so the sound has to be added anew in every one.
    const auto beep = [](AudioManager& audio) {
        ASSERT_TRUE(audio.addSound("beep", toneSamples(440, 0.4f, 1, 44100), 1, 44100));
    };
    const Recording reference = record([&](AudioManager& audio) {
        beep(audio);
        ASSERT_TRUE(audio.playSound("beep"));
    });
    ASSERT_GT(reference.peak, 0.1f);

    struct Case {
        const char* what;
        float sounds;        // the sounds' level
        float volume, pitch;
        float loudness;      // against the reference
        double frequency;    // heard
    };
    // Volume and level multiply: 50 of 100 under a level of 50 gives 0.25. Pitch multiplies the
    // frequency, so 440 Hz becomes 880 at pitch 2 and 220 at 0.5, while the loudness stays.
    const Case cases[] = {
        {"as recorded", 100, 100, 1, 1, 440},
        {"half volume", 100, 50, 1, 0.5f, 440},
        {"half volume under half the sounds' level", 50, 50, 1, 0.25f, 440},
        {"above 100 is full", 100, 300, 1, 1, 440},
        {"below 0 is silence", 100, -5, 1, 0, 0},
        {"an octave up", 100, 100, 2, 1, 880},
        {"an octave down", 100, 100, 0.5f, 1, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Recording r = record([&](AudioManager& audio) {
            beep(audio);
            audio.setVolume(AudioManager::Sounds, c.sounds);
            ASSERT_TRUE(audio.playSound("beep", c.volume, c.pitch));
        });
        expectLoudness(r, reference, c.loudness);
        // The silent case has no tone to look for, and its frequency of 0 marks that.
        if (c.frequency > 0) {
            EXPECT_EQ(loudestOf(r, {220, 440, 880}), c.frequency);
        }
    }

    // A level changed while it plays keeps the sound's own volume under it,
    // and a player used again plays the next sound as recorded.
    AudioManager audio;
    beep(audio);
    ASSERT_TRUE(audio.playSound("beep", 50, 1.5f));
    audio.setVolume(AudioManager::Master, 40);
    // The sound's own 50 under a master of 40 gives 20. Had the change written the level alone, it
    // would be 40.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 20);
    EXPECT_FLOAT_EQ(audio.sounds[0]->getPitch(), 1.5f);
    ASSERT_TRUE(waitUntilQuiet(audio));
    ASSERT_TRUE(audio.playSound("beep"));
    ASSERT_EQ(audio.sounds.size(), 1u);
    // The reused player must lose the 50 and the 1.5 of its last sound: at the default volume just
    // the master's 40 remains, and the pitch is 1 again.
    EXPECT_FLOAT_EQ(audio.sounds[0]->getVolume(), 40);
    EXPECT_FLOAT_EQ(audio.sounds[0]->getPitch(), 1);
}

TEST_F(Audio, SamplesAndPitchesThatMakeNoSoundAreRefusedInOneLine)
{
    AudioManager audio;
    // The sound that each refusal has to leave alone: a quarter of a second, mono, checked after
    // the loop. It also makes the pitch cases fail for their pitch and not for an unknown name.
    ASSERT_TRUE(audio.addSound("beep", toneSamples(440, 0.25f, 1, 44100), 1, 44100));
    const std::vector<std::int16_t> stereo = toneSamples(440, 0.1f, 2, 44100);
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string line;
    };
    // Every row breaks one rule and is otherwise playable; three samples for two channels, for
    // example, make one and a half frames.
    const Case cases[] = {
        {"no samples", [&] { return audio.addSound("beep", {}, 1, 44100); }, "audio: cannot make sound beep: no samples"},
        {"no channels", [&] { return audio.addSound("beep", stereo, 0, 44100); },
            "audio: cannot make sound beep: 0 channels (1 or 2 are played)"},
        {"three channels", [&] { return audio.addSound("beep", stereo, 3, 44100); },
            "audio: cannot make sound beep: 3 channels (1 or 2 are played)"},
        {"no rate", [&] { return audio.addSound("beep", stereo, 2, 0); }, "audio: cannot make sound beep: a sample rate of 0"},
        {"half a frame", [&] { return audio.addSound("beep", {1, 2, 3}, 2, 44100); },
            "audio: cannot make sound beep: 3 samples do not make whole frames of 2"},
        {"pitch 0", [&] { return audio.playSound("beep", 100, 0); },
            "audio: cannot play beep at pitch 0: a pitch is a positive number"},
        {"negative pitch", [&] { return audio.playSound("beep", 100, -1); },
            "audio: cannot play beep at pitch -1: a pitch is a positive number"},
        {"pitch NaN", [&] { return audio.playSound("beep", 100, std::nanf("")); },
            "audio: cannot play beep at pitch nan: a pitch is a positive number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Within the loop this name hides the helper lines(); the log is read through a handler
        // here, so there is no text to split.
        std::vector<LogMessage> lines;
        Log::setHandler([&](const LogMessage& m) { lines.push_back(m); });
        EXPECT_FALSE(c.call());
        // The handler refers to this round's `lines`, so it is taken away before the vector goes,
        // and before an ASSERT_ below could leave the test early.
        Log::setHandler({});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_EQ(lines[0].text, c.line);
    }
    EXPECT_TRUE(audio.sounds.empty()) << "nothing played";
    ASSERT_EQ(audio.buffers.size(), 1u);
    EXPECT_NEAR(audio.buffers[0]->getDuration().asSeconds(), 0.25f, 1e-3f) << "the sound is kept as it was";
    EXPECT_EQ(audio.buffers[0]->getChannelCount(), 1u);
    // After all the refusals the same name still plays with a proper pitch, so a refused call does
    // not mark the sound as bad.
    EXPECT_TRUE(audio.playSound("beep", 100, 1));
}

// A game that plays a broken sound on every event: the file is read and
// reported once, and neither it nor any other failing file opens the sound
// device again (SFML opens it with its first sound object and closes it with
// its last, which a failed file would be).
TEST_F(Audio, AFileThatFailsIsSaidOnceAndOpensNoDevice)
{
    std::ofstream("notes.wav") << "not a sound";
    AudioManager audio;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.playSound("missing.wav"));
    // Taken after the first call, which may have looked for the device; from here on the count may
    // not rise.
    const int opened = deviceOpens.load();
    for (int i = 0; i < 300; ++i) {
        // Tried 301 times in all, with a single line expected for it.
        EXPECT_FALSE(audio.playSound("missing.wav"));
        EXPECT_FALSE(audio.playSound("notes.wav"));
        EXPECT_FALSE(audio.openSong("theme", "missing.ogg"));
        EXPECT_FALSE(audio.openSong("theme", "notes.wav"));
    }
    // Twenty names not seen before: each earns a line of its own but still no new opening of the
    // device.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(audio.playSound("missing" + std::to_string(i) + ".wav"));
    const std::vector<std::string> reported = lines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(deviceOpens.load(), opened) << "no device opened after the first call";
    // One line each for missing.wav and notes.wav as sounds, one each for missing.ogg and
    // notes.wav as songs, and twenty from the second loop: 2 + 2 + 20. notes.wav appears twice,
    // because failed sounds and failed songs are remembered apart.
    ASSERT_EQ(reported.size(), 24u);
    EXPECT_EQ(reported[0], "audio: cannot load sound missing.wav; not tried again");
    EXPECT_EQ(reported[1], "audio: cannot load sound notes.wav; not tried again");
    EXPECT_EQ(reported[2], "audio: cannot open song missing.ogg; not tried again");
    EXPECT_EQ(reported[3], "audio: cannot open song notes.wav; not tried again");
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.songs.empty());

    // Good files still play, through the device already open.
    EXPECT_TRUE(audio.playSound("tone.wav"));
    EXPECT_TRUE(audio.openSong("theme", "song.ogg"));
    EXPECT_EQ(deviceOpens.load(), opened);
}

// ---------------------------------------------------------------------------
// Without a sound device

// OpenAL Soft is pointed at an output driver that does not exist, as on a
// machine without a sound card or sound server. The device is looked for
// once per process, and each case runs in a process of its own.
void withoutSoundDevice()
{
    // The last argument overwrites a value set by the surroundings. It must be called before
    // anything touches the sound device, as the outcome of the first look-up holds for the whole
    // process.
    setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
}

const std::string kNoDeviceLine = "No sound device: sounds and music disabled\n";

TEST(NoSoundDevice, OneLineAtTheFirstSoundThenEveryCallDoesNothing)
{
    withoutSoundDevice();
    // Paths into the sources' example sounds, so that openSong and playSound fail for want of a
    // device and not for want of a file.
    const std::string media = std::string(BRASSLARK_SOURCE_DIR) + "/examples/media/sound/";
    AudioManager audio;

    // Calls that need no device do not look for it.
    ::testing::internal::CaptureStderr();
    audio.setVolume(AudioManager::Music, 40);
    EXPECT_FALSE(audio.playSong("theme"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.openSong("theme", media + "song.ogg", true));
    EXPECT_FALSE(audio.playSong("theme"));
    EXPECT_FALSE(audio.pauseSong("theme"));
    EXPECT_FALSE(audio.stopSong("theme"));
    EXPECT_FALSE(audio.playSound(media + "blip.wav"));
    EXPECT_FALSE(audio.playSound("missing.wav")) << "not even looked for";
    audio.setVolume(AudioManager::Master, 60);
    EXPECT_FALSE(AudioManager::deviceAvailable());
    // A second manager must stay quiet too: the look-up and its one line belong to the process,
    // not to a manager.
    AudioManager another;
    EXPECT_FALSE(another.openSong("theme", media + "song.ogg"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine) << "one line, once per run";

    EXPECT_TRUE(audio.sounds.empty());
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.songs.empty());
    // Setting a level needs no device, so the values are stored even though nothing can be heard.
    EXPECT_EQ(audio.volumes[AudioManager::Master], 60) << "the levels are kept";
    EXPECT_EQ(audio.volumes[AudioManager::Music], 40);
}

TEST(NoSoundDevice, SoundsFromSamplesAndPlaysWithPitchDoNothing)
{
    withoutSoundDevice();
    AudioManager audio;
    // A tenth of a second of valid mono samples, so the refusal below comes from the missing
    // device alone.
    const std::vector<std::int16_t> samples(4410, 1000);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.addSound("beep", samples, 1, 44100));
    EXPECT_FALSE(audio.playSound("beep", 50, 2));
    // With a device these arguments would each bring a line of their own; here the missing device
    // is found first and the arguments are not examined.
    EXPECT_FALSE(audio.addSound("bad", {}, 7, 0)) << "not even looked at";
    EXPECT_FALSE(audio.playSound("beep", 50, -1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine) << "the one line, nothing more";
    EXPECT_TRUE(audio.buffers.empty());
    EXPECT_TRUE(audio.sounds.empty());
}

// A sound object made without a device writes to SFML's error stream
// whenever it is touched, destroyed too. Left in the engine's audio, it is
// destroyed at exit, after main, when nothing of SFML's that it reports
// through may be gone yet.
[[noreturn]] void leaveSoundsWithoutADeviceToTheExit()
{
    withoutSoundDevice();
    // Put straight into the lists, because playSound and openSong refuse without a device and
    // would leave nothing to destroy.
    Engine::audio.buffers.push_back(std::make_unique<sf::SoundBuffer>());
    Engine::audio.sounds.push_back(std::make_unique<sf::Sound>(*Engine::audio.buffers.back()));
    Engine::audio.songs["theme"].music = std::make_unique<sf::Music>();
    // Runs the destructors of the engine's statics, and with them those of the three objects made
    // above.
    std::exit(0);
}

// As on a machine without a sound card: OpenAL Soft tries ALSA, which knows
// no such device. Both libraries write their account of it; the engine keeps
// those lines out and says its own one, unless ALSOFT_LOGLEVEL asks for them.
TEST(NoSoundDevice, TheSoundLibrariesLinesAreKeptOutOfTheLookUp)
{
    // The process number in the name keeps test processes that run side by side out of each
    // other's directory.
    const fs::path configDir = fs::temp_directory_path() / ("brasslark-alsa-" + std::to_string(getpid()));
    fs::create_directories(configDir);
    wave::useMissingAlsaDevice(configDir);
    // A value inherited from the surroundings would ask for the very lines this test expects to be
    // held back.
    unsetenv("ALSOFT_LOGLEVEL");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(AudioManager::deviceAvailable());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDeviceLine);
    fs::remove_all(configDir);
}

TEST(NoSoundDevice, TheSoundLibrariesLinesAreLeftAloneWhenAskedFor)
{
    const fs::path configDir = fs::temp_directory_path() / ("brasslark-alsa-" + std::to_string(getpid()));
    fs::create_directories(configDir);
    wave::useMissingAlsaDevice(configDir);
    // Set before the first look-up, which decides whether the libraries' lines are let through.
    setenv("ALSOFT_LOGLEVEL", "1", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(AudioManager::deviceAvailable());
    const std::string said = ::testing::internal::GetCapturedStderr();
    fs::remove_all(configDir);
    // Only the engine's line came, so ALSA was not tried and there is nothing to tell apart; the
    // checks below would fail without a fault in the engine.
    if (said == kNoDeviceLine)
        GTEST_SKIP() << "OpenAL Soft has no ALSA output here: no lines of theirs to keep out";
    EXPECT_NE(said.find("AL lib: "), std::string::npos) << said;
    // Compares the end of the text: the libraries' lines come during the look-up and the engine's
    // own one after them.
    EXPECT_EQ(said.substr(said.size() - kNoDeviceLine.size()), kNoDeviceLine) << said;
}

TEST(NoSoundDevice, SoundObjectsLeftToTheExitAreReleasedSafely)
{
    // The child starts as a fresh process, so it has not looked for a device yet when
    // withoutSoundDevice() sets the driver.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(leaveSoundsWithoutADeviceToTheExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
