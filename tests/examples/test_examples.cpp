// The examples, each run as a program under its own X server and played the
// way a person would: keys through XTest, what it shows read from the
// window's pixels, what it plays from OpenAL Soft's wave output.
#include "tests/e2e/game_run.h"
#include "tests/support/wave_output.h"

#include <brasslark/scene3d.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace e2e;

namespace {

const std::string kExamples = BRASSLARK_EXAMPLES_DIR;

// Every example opens a 640 x 480 window.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Below the line of text most examples show at the top.
constexpr Rect kBelowStatus{0, 40, kWidth, kHeight - 40};

// Mean brightness of the scene below the status line, 0..255.
double brightness(const sf::Image& shot)
{
    double sum = 0;
    int n = 0;
    for (unsigned y = 40; y < shot.getSize().y; y += 2)
        for (unsigned x = 0; x < shot.getSize().x; x += 2) {
            const sf::Color c = shot.getPixel(x, y);
            sum += (c.r + c.g + c.b) / 3.0;
            ++n;
        }
    return n ? sum / n : 0;
}

// How many pixels of `area`, every other one each way, differ between two
// pictures of the window (none when either is missing).
int differingPixels(const sf::Image& a, const sf::Image& b, Rect area = kBelowStatus)
{
    if (a.getSize() != sf::Vector2u(kWidth, kHeight) || b.getSize() != a.getSize())
        return 0;
    int n = 0;
    for (int y = area.y; y < area.y + area.height; y += 2)
        for (int x = area.x; x < area.x + area.width; x += 2)
            n += a.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y)) != b.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
    return n;
}

// How many distinct colours (to 5 bits a channel) a rectangle holds.
int colourCount(const sf::Image& shot, Rect r)
{
    if (shot.getSize() != sf::Vector2u(kWidth, kHeight))
        return 0;
    std::vector<bool> seen(1 << 15);
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const sf::Color c = shot.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            const int key = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
            if (!seen[static_cast<std::size_t>(key)]) {
                seen[static_cast<std::size_t>(key)] = true;
                ++n;
            }
        }
    return n;
}

class Example : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        // Examples run from a copy of the repository's root: fonts/, assets/ and their own media.
        fs::create_directories(dir_.file("examples"));
        fs::copy(std::string(BRASSLARK_SOURCE_DIR) + "/examples/media", dir_.file("examples/media"),
            fs::copy_options::recursive);
    }

    // Starts build/examples/NAME, waits for its window and for a first
    // picture that satisfies `drawn`, and gives it the keyboard, with the
    // pointer resting at `pointer` (window coordinates).
    void start(const std::string& name, const std::string& title, const std::function<bool(const sf::Image&)>& drawn,
        sf::Vector2i pointer = {10, 10})
    {
        started_ = Clock::now();
        game_ = std::make_unique<xdriver::Process>(kExamples + "/" + name, dir_.path());
        window_ = x().findWindow(title, kWindowTimeout, game_->pid());
        ASSERT_NE(window_, 0ul) << "no window titled \"" << title << "\" appeared\n" << report();
        where_ = x().geometry(window_);
        ASSERT_EQ(where_.width, kWidth);
        ASSERT_EQ(where_.height, kHeight);
        x().focus(window_);
        pointAt(pointer.x, pointer.y);
        ASSERT_TRUE(waitForPicture(kWindowTimeout, drawn, 50ms)) << "the first picture never came\n" << report();
    }

    // A picture, saved under `name` too when SHOTS names a folder.
    const sf::Image& kept(const char* name, const sf::Image& image)
    {
        if (const char* folder = std::getenv("SHOTS"))
            image.saveToFile(std::string(folder) + "/" + name + ".png");
        return image;
    }

    sf::Image shotKept(const char* name) { return kept(name, shot()); }

    // The examples read keys as events: a press is seen however short, and
    // two presses of one key in one step count once, so a test that needs
    // each one counted waits for its effect before the next.
    void tap(const std::string& key) { x().tapKey(key); }

    // Taps `key` and gives the first picture in which `area` differs from
    // what it showed before: for an example that changes a line of text in
    // the step that takes the key, the first frame drawn after that step.
    void tapAndSee(const std::string& key, Rect area, sf::Image& after)
    {
        const sf::Image before = shot();
        tap(key);
        after = screenshotWhen([&](const sf::Image& shot) { return differingPixels(shot, before, area) > 0; });
        ASSERT_NE(after.getSize().x, 0u) << "the window went away\n" << report();
        ASSERT_GT(differingPixels(after, before, area), 0) << "pressing " << key << " changed nothing in rows " << area.y
                                                           << " to " << area.y + area.height << "\n" << report();
    }

    // Taps `key` once for each of `said`, waiting each time for the example
    // to write that line before the next press.
    ::testing::AssertionResult tapForLines(const std::string& key, const std::vector<std::string>& said)
    {
        for (const std::string& line : said) {
            tap(key);
            if (!waitForLine(line))
                return ::testing::AssertionFailure() << "pressing " << key << " did not write \"" << line << "\"\n" << report();
        }
        return ::testing::AssertionSuccess();
    }

    void leaveWithEscape()
    {
        tap("Escape");
        EXPECT_EQ(waitForExit(), 0) << report();
        EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
    }
};

// ---------------------------------------------------------------------------
// The README's scene

bool isMagenta(sf::Color c)
{
    return c.r >= 200 && c.b >= 200 && c.g <= 60;
}

TEST_F(Example, ReadmeSceneFadesItsLabelToMagentaAndLeavesOnEscape)
{
    const Rect middle{kWidth / 2 - 100, kHeight / 2 - 40, 200, 80};
    ASSERT_NO_FATAL_FAILURE(start("readme_scene", "Brasslark example: README scene",
        [&](const sf::Image& shot) { return count(shot, middle, isNotBlack) > 100; }));
    // 100 steps of 16 ms take the label from white to magenta; it then stays.
    ASSERT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, middle, isMagenta) > 100; }))
        << report();
    const sf::Image later = shotKept("readme");
    EXPECT_EQ(count(later, middle, isWhite), 0) << "no white is left in the label";
    EXPECT_EQ(count(later, {0, 0, kWidth, middle.y}, isNotBlack), 0) << "nothing but the label is drawn";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// The menu

bool isLightBlue(sf::Color c)
{
    return c.b >= 200 && c.r >= 40 && c.r <= 130 && c.g >= 40 && c.g <= 130;
}

// The option rows: texts of 32 pixels centred at 40, 52 and 64 % of the height.
Rect optionRow(int i)
{
    const int centre = static_cast<int>((0.4f + 0.12f * static_cast<float>(i)) * kHeight);
    return {kWidth / 4, centre - 10, kWidth / 2, 50};
}

// Which option row is light blue: -1 for none, -2 for more than one.
int highlighted(const sf::Image& shot)
{
    int found = -1;
    for (int i = 0; i < 3; ++i)
        if (count(shot, optionRow(i), isLightBlue) > 30)
            found = found == -1 ? i : -2;
    return found;
}

TEST_F(Example, MenuSlidesInThenMovesTheHighlightPicksAndLeaves)
{
    ASSERT_NO_FATAL_FAILURE(start("menu", "Brasslark example: menu", [](const sf::Image& shot) {
        return count(shot, {0, 0, kWidth, kHeight / 4}, isNotBlack) > 50;  // the title
    }));
    // The options slide in for 100 steps; the first is highlighted after that.
    ASSERT_TRUE(waitForPicture(kViewTimeout, [](const sf::Image& shot) { return highlighted(shot) == 0; })) << report();
    for (int i = 1; i < 3; ++i)
        EXPECT_GT(count(shot(), optionRow(i), isWhite), 30) << "option " << i << " is plain white";

    struct Move {
        const char* key;
        int expected;
    };
    const Move moves[] = {{"Down", 1}, {"Down", 2}, {"Down", 0}, {"Up", 2}, {"Up", 1}};
    for (const Move& move : moves) {
        SCOPED_TRACE(move.key);
        tap(move.key);
        EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return highlighted(shot) == move.expected; }))
            << "expected option " << move.expected << ", highlighted " << highlighted(shot());
    }

    shotKept("menu");
    tap("Return");
    EXPECT_TRUE(waitForLine("picked Options")) << report();
    const Rect pickedLine{0, kHeight * 3 / 4, kWidth, kHeight / 4};
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, pickedLine, isNotBlack) > 50; }))
        << "the pick is shown";
    EXPECT_TRUE(game_->running()) << "picking an option other than Quit stays";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// The video

// Which frame the window shows: every frame lights one more of the 24
// segments along its bottom. -1 when the segments are not there.
int shownFrame(const sf::Image& shot)
{
    if (shot.getSize() != sf::Vector2u(kWidth, kHeight))
        return -1;
    int lit = 0;
    for (int i = 0; i < 24; ++i) {
        const sf::Color c = shot.getPixel(static_cast<unsigned>(30 + 25 * i), 330);
        if (c.r >= 180 && c.g >= 180 && c.b >= 180) {
            if (lit != i)
                return -1;  // a lit segment after an unlit one
            ++lit;
        } else if (!(c.r >= 40 && c.r <= 90 && c.b >= 60 && c.b <= 110)) {
            return -1;
        }
    }
    return lit == 0 ? -1 : lit - 1;
}

TEST_F(Example, VideoPlaysPausesAndResumesOnSpace)
{
    ASSERT_NO_FATAL_FAILURE(start("video", "Brasslark example: video", [](const sf::Image& shot) { return shownFrame(shot) >= 0; }));

    // Playing: twelve frames a second, always forward (modulo the loop).
    std::vector<int> seen;
    const auto deadline = Clock::now() + kViewTimeout;
    while (seen.size() < 6 && Clock::now() < deadline) {
        const int frame = shownFrame(shot());
        ASSERT_GE(frame, 0) << "the video is drawn in the window's top-left corner";
        if (seen.empty() || frame != seen.back())
            seen.push_back(frame);
        xdriver::sleepFor(30ms);
    }
    ASSERT_EQ(seen.size(), 6u) << "the video does not advance";
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const int step = (seen[i] - seen[i - 1] + 24) % 24;
        EXPECT_TRUE(step >= 1 && step <= 6) << "frame " << seen[i - 1] << " then " << seen[i];
    }

    // The state line below the video says "paused" from the step that
    // pauses it on: the first picture that shows the change holds the frame
    // it stopped at.
    const Rect stateLine{0, 380, kWidth, 40};
    EXPECT_TRUE(count(shot(), stateLine, isNotBlack) > 50) << "the state line is drawn below the video";
    sf::Image paused;
    ASSERT_NO_FATAL_FAILURE(tapAndSee("space", stateLine, paused));
    const int held = shownFrame(kept("video", paused));
    ASSERT_GE(held, 0);
    // What is tested here is time passing: watched for as long as eight
    // frames of the video take, the frame stays.
    EXPECT_FALSE(waitUntil([&] { return shownFrame(shot()) != held; }, 700ms)) << "paused at frame " << held;

    tap("space");
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) {
        const int frame = shownFrame(shot);
        return frame >= 0 && frame != held;
    })) << "resumed";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Sound

// The example's song uses notes below 600 Hz, its sound a single 1760 Hz note.
constexpr double kSongNotes[] = {174.61, 220.00, 261.63, 329.63, 392.00};
constexpr double kSoundNote = 1760;

struct Heard {
    bool song = false;
    bool sound = false;
};

// What can be heard in each 1/20 s of a recording.
std::vector<Heard> listen(const wave::Recording& r)
{
    std::vector<Heard> slices;
    const std::size_t length = r.rate / 20;
    for (std::size_t first = 0; first + length <= r.left.size(); first += length) {
        Heard heard;
        for (double note : kSongNotes)
            heard.song = heard.song || wave::toneAmplitude(r.left, first, length, r.rate, note) > 0.01f;
        heard.sound = wave::toneAmplitude(r.left, first, length, r.rate, kSoundNote) > 0.02f;
        slices.push_back(heard);
    }
    return slices;
}

int songSlices(const std::vector<Heard>& slices)
{
    return static_cast<int>(std::count_if(slices.begin(), slices.end(), [](const Heard& h) { return h.song; }));
}

// Sounds heard and over: runs of slices with the sound, each followed by one without.
int finishedSounds(const std::vector<Heard>& slices)
{
    int n = 0;
    for (std::size_t i = 1; i < slices.size(); ++i)
        n += slices[i - 1].sound && !slices[i].sound;
    return n;
}

// The last `count` slices hold neither the song nor the sound.
bool endsInSilence(const std::vector<Heard>& slices, std::size_t count)
{
    return slices.size() >= count
        && std::none_of(slices.end() - static_cast<long>(count), slices.end(), [](const Heard& h) { return h.song || h.sound; });
}

// One of the sound example's levels: the name and keys its line shows, and
// the key that lowers it.
struct Level {
    const char* name;
    const char* keys;
    const char* down;
};

constexpr Level kMaster{"Master", "Q up, A down", "a"};
constexpr Level kSounds{"Sounds", "W up, S down", "s"};
constexpr Level kMusic{"Music", "E up, D down", "d"};

std::string levelLine(const Level& level, int value)
{
    return std::string(level.name) + " " + std::to_string(value) + "   (" + level.keys + ")";
}

// The lines that lowering a level from 100 to `to` writes, one a press.
std::vector<std::string> loweredTo(const Level& level, int to)
{
    std::vector<std::string> said;
    for (int value = 90; value >= to; value -= 10)
        said.push_back(levelLine(level, value));
    return said;
}

bool showsSoundExample(const sf::Image& shot)
{
    return count(shot, {0, 0, kWidth, kHeight}, isWhite) > 100;
}

TEST_F(Example, SoundPlaysTheSongAndTheSoundAtTheirLevels)
{
    const fs::path output = dir_.file("output.wav");
    wave::useWaveOutput(dir_.path(), output);
    ASSERT_NO_FATAL_FAILURE(start("sound", "Brasslark example: sound", showsSoundExample));
    // OpenAL Soft writes the mix to the file as it makes it, in step with
    // the clock: what has been heard so far is read back while it grows.
    const auto heard = [&] { return listen(wave::readRecording(output)); };
    const auto hearingShows = [&](auto condition) { return waitUntil([&] { return condition(heard()); }, kViewTimeout, 200ms); };

    ASSERT_TRUE(hearingShows([](const std::vector<Heard>& s) { return songSlices(s) >= 10; })) << "the song is not heard";
    tap("space");  // heard over the song
    ASSERT_TRUE(hearingShows([](const std::vector<Heard>& s) { return finishedSounds(s) == 1; })) << "the sound is not heard";
    ASSERT_TRUE(tapForLines(kMusic.down, loweredTo(kMusic, 0)));
    ASSERT_TRUE(hearingShows([](const std::vector<Heard>& s) { return endsInSilence(s, 6); })) << "the song goes on with music at 0";
    tap("space");  // heard alone: the music level does not touch sounds
    ASSERT_TRUE(hearingShows([](const std::vector<Heard>& s) { return finishedSounds(s) == 2; })) << "the sound is not heard";
    ASSERT_TRUE(tapForLines(kMaster.down, loweredTo(kMaster, 0)));
    tap("space");  // not heard: master is at 0
    // The line of the key pressed after it says that the press has been
    // taken; a second more of the recording holds where it would sound.
    tap(kSounds.down);
    ASSERT_TRUE(waitForLine(levelLine(kSounds, 90))) << report();
    const std::size_t pressed = heard().size();
    ASSERT_TRUE(hearingShows([&](const std::vector<Heard>& s) { return s.size() >= pressed + 20; })) << "the recording stopped";
    leaveWithEscape();

    const wave::Recording recording = wave::readRecording(output);
    ASSERT_EQ(recording.error, "");
    ASSERT_GT(recording.rate, 0u);
    const std::vector<Heard> slices = listen(recording);

    // Runs of slices in which the sound is heard.
    std::vector<std::size_t> soundStarts;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].sound && (i == 0 || !slices[i - 1].sound))
            soundStarts.push_back(i);
    ASSERT_EQ(soundStarts.size(), 2u) << "two of the three presses of Space are heard";

    std::size_t firstSong = slices.size(), lastSong = 0;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].song) {
            firstSong = std::min(firstSong, i);
            lastSong = i;
        }
    ASSERT_LT(firstSong, soundStarts[0]) << "the song plays from the start";
    EXPECT_GT(lastSong, soundStarts[0]) << "the song goes on under the first sound";
    EXPECT_LT(lastSong, soundStarts[1]) << "music at 0 silences the song before the second sound";
}

// Without a sound device (OpenAL Soft pointed at an output driver that does
// not exist, as on a machine without a sound card or sound server) the
// example runs all the same: one line says so, the levels still move, and
// Escape ends it with status 0.
TEST_F(Example, SoundRunsSilentlyWithoutASoundDevice)
{
    setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
    ASSERT_NO_FATAL_FAILURE(start("sound", "Brasslark example: sound", showsSoundExample));

    // Each Space is followed by a level's key, whose line says that the
    // press before it has been taken, and taken without a word.
    tap("space");
    ASSERT_TRUE(tapForLines(kMusic.down, loweredTo(kMusic, 90)));
    tap("space");
    ASSERT_TRUE(tapForLines(kSounds.down, loweredTo(kSounds, 90)));
    tap("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_EQ(gameErrors(game_->stderrText()), std::vector<std::string>{"No sound device: sounds and music disabled"})
        << report();
}

// As on a machine without a sound card: OpenAL Soft tries ALSA, which finds
// no device, and both libraries write their account of it on standard
// error. A normal run keeps those lines out and says its own one.
TEST_F(Example, SoundWithoutADeviceSaysOneLineOfItsOwnOnly)
{
    wave::useMissingAlsaDevice(dir_.path());
    unsetenv("ALSOFT_LOGLEVEL");
    ASSERT_NO_FATAL_FAILURE(start("sound", "Brasslark example: sound", showsSoundExample));
    tap("space");
    ASSERT_TRUE(tapForLines(kMusic.down, loweredTo(kMusic, 90)));  // whose line says that Space has been taken
    tap("Escape");
    EXPECT_EQ(waitForExit(), 0) << report();
    EXPECT_EQ(gameErrors(game_->stderrText()), std::vector<std::string>{"No sound device: sounds and music disabled"})
        << report();
    EXPECT_EQ(lines(game_->stdoutText()), (std::vector<std::string>{"loading fonts/arial.ttf.", levelLine(kMusic, 90)})) << report();
}

// ---------------------------------------------------------------------------
// Lights and camera

bool isRed(sf::Color c)
{
    return c.r >= 100 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

bool isGreen(sf::Color c)
{
    return c.g >= 100 && c.r <= c.g / 3 && c.b <= c.g / 3;
}

bool isBlue(sf::Color c)
{
    return c.b >= 100 && c.r <= c.b / 3 && c.g <= c.b / 3;
}

TEST_F(Example, LightsShowThePresetsAndTheTextureUnderAnOrbitingCamera)
{
    const Rect scene{0, 40, kWidth, kHeight - 40};
    ASSERT_NO_FATAL_FAILURE(start("lights", "Brasslark example: lights and camera",
        [&](const sf::Image& shot) { return count(shot, scene, isNotBlack) > 10000; }));

    const Rect middle{kWidth / 2 - 40, kHeight / 2 - 40, 80, 80};
    const sf::Image lit = kept("lights-on", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, scene, isRed) > 200 && count(shot, scene, isGreen) > 200 && count(shot, scene, isBlue) > 200
            && colourCount(shot, middle) > 40;
    }));
    EXPECT_GT(count(lit, scene, isRed), 200) << "the red preset";
    EXPECT_GT(count(lit, scene, isGreen), 200) << "the green preset";
    EXPECT_GT(count(lit, scene, isBlue), 200) << "the blue preset";
    EXPECT_GT(colourCount(lit, middle), 40) << "the checker texture in the middle";

    const sf::Image turned = screenshotWhen([&](const sf::Image& shot) { return differingPixels(lit, shot) > 2000; });
    EXPECT_GT(differingPixels(lit, turned), 2000) << "the camera moves";

    // Each key changes the status line at the top in the step that switches
    // its light: the frame that shows the change is lit the new way.
    const Rect statusLine{0, 0, kWidth, 40};
    const double allOn = brightness(turned);
    sf::Image off;
    for (const char* key : {"1", "2", "3"})
        ASSERT_NO_FATAL_FAILURE(tapAndSee(key, statusLine, off));
    const double allOff = brightness(kept("lights-off", off));
    EXPECT_LT(allOff, allOn * 0.6) << "all three lights switched off";
    sf::Image one;
    ASSERT_NO_FATAL_FAILURE(tapAndSee("2", statusLine, one));
    EXPECT_GT(brightness(kept("lights-2", one)), allOff * 1.3) << "the directional light back on";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Models from files

// The house's roof (0.7, 0.15, 0.1) and the table's top (0.6, 0.4, 0.2), lit.
bool isRoof(sf::Color c)
{
    return c.r >= 90 && c.g <= c.r / 3 && c.b <= c.r / 3;
}

bool isWood(sf::Color c)
{
    return c.r >= 80 && c.r > c.g + 25 && c.g > c.b + 20 && c.b <= c.r / 2;
}

TEST_F(Example, ModelShowsTheHouseAndTheTableTurningAndTintsTheHouse)
{
    const Rect left{0, 40, kWidth / 2, kHeight - 40};
    const Rect right{kWidth / 2, 40, kWidth / 2, kHeight - 40};
    ASSERT_NO_FATAL_FAILURE(start("model", "Brasslark example: models",
        [&](const sf::Image& shot) { return count(shot, left, isRoof) > 300 && count(shot, right, isWood) > 300; }));

    const sf::Image own = kept("model", screenshotWhen([&](const sf::Image& shot) { return colourCount(shot, left) > 60; }));
    const int roof = count(own, left, isRoof);
    EXPECT_GT(colourCount(own, left), 60) << "the wall image";

    const sf::Image turned = screenshotWhen([&](const sf::Image& shot) { return differingPixels(own, shot) > 2000; });
    EXPECT_GT(differingPixels(own, turned), 2000) << "the models turn";

    // Green times the file's colours: no red left on the house, and the
    // table keeps its own.
    const auto isHouseGreen = [](sf::Color c) { return c.g >= 60 && c.r <= c.g / 4 && c.b <= c.g / 4; };
    tap("space");
    const sf::Image tinted = kept("model-tinted", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, left, isRoof) < roof / 20 && count(shot, left, isHouseGreen) > 1000;
    }));
    EXPECT_LT(count(tinted, left, isRoof), roof / 20);
    EXPECT_GT(count(tinted, left, isHouseGreen), 1000);
    EXPECT_GT(count(tinted, right, isWood), 300);
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Objects riding on each other

bool isSunColour(sf::Color c)
{
    return c.r >= 150 && c.g >= c.r / 3 && c.g <= c.r * 9 / 10 && c.b <= c.r / 3;
}

bool isPlanetBlue(sf::Color c)
{
    return c.b >= 60 && c.b > c.r + 30 && c.b > c.g + 15;
}

// The moon's lit grey, apart from the sun's orange, the planet's blue and
// the ring's sand.
bool isMoonGrey(sf::Color c)
{
    return c.r >= 60 && std::abs(c.r - c.g) <= 14 && std::abs(c.g - c.b) <= 30 && std::abs(c.r - c.b) <= 30;
}

// Where a world point shows in the example's window (rows from the top),
// seen by the camera the example sets up: at (0, 4, 7.5), looking at the sun.
bool onScreen(v3f p, double& x, double& y)
{
    Collections3d::Camera camera;
    camera.position = {0, 4, 7.5f};
    camera.roll = 0;
    camera.lookAt({0, 0, 0});
    const Mat4 view = Mat4::rotationX(camera.pitch) * Mat4::rotationY(camera.yaw) * Mat4::rotationZ(camera.roll)
        * Mat4::translation(-camera.position);
    const v3f eye = view.transformPoint(p);
    if (eye.z >= 0)
        return false;
    const double halfHeight = std::tan(camera.fov * 3.141592653589793 / 360);
    x = (eye.x / -eye.z / (halfHeight * kWidth / kHeight) + 1) * kWidth / 2;
    y = (1 - eye.y / -eye.z / halfHeight) * kHeight / 2;
    return true;
}

TEST_F(Example, SolarSystemTurnsAndItsMoonIsWhereTheSceneSays)
{
    const Rect scene{0, 40, kWidth, kHeight - 40};
    const Rect middle{kWidth / 2 - 40, kHeight / 2 - 40, 80, 80};
    ASSERT_NO_FATAL_FAILURE(start("solar", "Brasslark example: solar system",
        [&](const sf::Image& shot) { return count(shot, middle, isSunColour) > 1500; }));
    const sf::Image first = screenshotWhen([&](const sf::Image& shot) { return count(shot, scene, isPlanetBlue) > 150; });
    EXPECT_GT(count(first, scene, isPlanetBlue), 150) << "the planet";
    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 300; });
    EXPECT_GT(differingPixels(first, later), 300) << "the planet goes round";

    // Paused, the example prints where the moon is; its grey is there. The
    // hint at the top changes in the step that pauses, so the first frame
    // that shows the new hint is the scene as it stopped. The moon can be
    // behind the planet or the sun at that moment: then go on and pause again.
    const Rect hintLine{0, 0, kWidth, 40};
    bool found = false;
    for (std::size_t attempt = 0; attempt < 5 && !found; ++attempt) {
        SCOPED_TRACE("pause " + std::to_string(attempt));
        sf::Image paused;
        ASSERT_NO_FATAL_FAILURE(tapAndSee("space", hintLine, paused));
        std::vector<std::string> reports;
        waitUntil([&] {
            reports.clear();
            for (const std::string& line : lines(game_->stdoutText()))
                if (line.rfind("moon at ", 0) == 0)
                    reports.push_back(line);
            return reports.size() > attempt;
        }, kViewTimeout);
        ASSERT_EQ(reports.size(), attempt + 1) << report();
        v3f moon;
        ASSERT_EQ(std::sscanf(reports.back().c_str(), "moon at %f %f %f", &moon.x, &moon.y, &moon.z), 3) << reports.back();
        // Time passing is what is tested here: watched a while, nothing moves.
        EXPECT_FALSE(waitUntil([&] { return differingPixels(paused, shot()) > 0; }, 300ms)) << "paused";

        double x = 0, y = 0;
        ASSERT_TRUE(onScreen(moon, x, y));
        ASSERT_TRUE(x >= 10 && y >= 50 && x < kWidth - 10 && y < kHeight - 10) << x << ", " << y;
        const int grey = count(paused, {static_cast<int>(x) - 6, static_cast<int>(y) - 6, 13, 13}, isMoonGrey);
        found = grey >= 40;
        if (found) {
            kept("solar", paused);
        } else {
            // On for thirty frames at least, each a step or more: the moon
            // goes a sixth of the way round the planet.
            sf::Image going;
            ASSERT_NO_FATAL_FAILURE(tapAndSee("space", hintLine, going));
            ASSERT_NE(nextPicture(going, 30).getSize().x, 0u) << "the scene did not go on\n" << report();
        }
    }
    EXPECT_TRUE(found) << "the moon's grey never showed where the scene said it was";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Split screen

// The players' colours lit, told from the orange cones and the pale sky.
bool isPlayerRed(sf::Color c)
{
    return c.r >= 120 && c.r > 3 * c.g && c.r > 3 * c.b;
}

bool isPlayerBlue(sf::Color c)
{
    return c.b >= 120 && c.b > 2 * c.r && 2 * c.b > 3 * c.g;
}

// Lines that start with `start`.
int countLinesStarting(const std::string& text, const std::string& start)
{
    int n = 0;
    for (const std::string& line : lines(text))
        n += line.rfind(start, 0) == 0;
    return n;
}

// Where a player stands, parsed from the example's "red at X Z" lines: the last one.
bool lastPosition(const std::string& out, const std::string& player, float& x, float& z)
{
    bool found = false;
    for (const std::string& line : lines(out))
        if (line.rfind(player + " at ", 0) == 0)
            found = std::sscanf(line.c_str() + player.size() + 4, "%f %f", &x, &z) == 2;
    return found;
}

TEST_F(Example, SplitScreenShowsEachPlayerInItsHalfAndTheMapOverBoth)
{
    // Each half's camera stands behind its player; the map covers the top middle.
    const Rect leftHalf{0, 160, kWidth / 2, kHeight - 200}, rightHalf{kWidth / 2, 160, kWidth / 2, kHeight - 200};
    const Rect map{kWidth * 3 / 8, 0, kWidth / 4, kHeight * 3 / 10};
    ASSERT_NO_FATAL_FAILURE(start("split_screen", "Brasslark example: split screen", [&](const sf::Image& shot) {
        return count(shot, leftHalf, isPlayerRed) > 2000 && count(shot, rightHalf, isPlayerBlue) > 2000;
    }));
    const sf::Image first = shotKept("split_screen");
    // Each player's own body fills the foot of its half; the other is far off in it.
    const Blob redNear = find(first, leftHalf, isPlayerRed), blueNear = find(first, rightHalf, isPlayerBlue);
    EXPECT_GT(redNear.count, 5 * std::max(1, count(first, rightHalf, isPlayerRed)));
    EXPECT_GT(blueNear.count, 5 * std::max(1, count(first, leftHalf, isPlayerBlue)));
    const Blob redOnMap = find(first, map, isPlayerRed), blueOnMap = find(first, map, isPlayerBlue);
    ASSERT_GT(redOnMap.count, 3) << "red on the map";
    ASSERT_GT(blueOnMap.count, 3) << "blue on the map";
    EXPECT_GT(redOnMap.top, blueOnMap.bottom) << "red starts nearer the bottom of the map, blue nearer the top";

    // Red walks ahead (up the map) until the wall nobody sees stops it at
    // the field's far edge; blue stays where it is. Space has the example say
    // where both stand; each report waited for before the next press comes
    // from a later step, in which a walking red would have moved.
    x().keyDown("w");
    float x0 = 0, z = 0;
    const auto deadline = Clock::now() + kSceneTimeout;
    bool stopped = false;
    float lastZ = 1e9f;
    for (int reports = 1; !stopped && Clock::now() < deadline; ++reports) {
        tap("space");
        const bool said = waitUntil([&] { return countLinesStarting(game_->stdoutText(), "red at ") >= reports; }, kViewTimeout);
        ASSERT_TRUE(said && lastPosition(game_->stdoutText(), "red", x0, z)) << report();
        stopped = z < -9 && z == lastZ;
        lastZ = z;
    }
    x().keyUp("w");
    ASSERT_TRUE(stopped) << "red never came to rest at the far edge\n" << report();
    EXPECT_NEAR(z, -10 + 0.45f, 0.02f) << "held by the invisible wall, its radius off the edge";
    EXPECT_NEAR(x0, -2, 0.01f) << "straight ahead";
    float bx = 0, bz = 0;
    ASSERT_TRUE(lastPosition(game_->stdoutText(), "blue", bx, bz));
    EXPECT_NEAR(bx, 2, 1e-3f);
    EXPECT_NEAR(bz, -6, 1e-3f);

    const sf::Image after = shotKept("split_screen-walked");
    const Blob redAfter = find(after, map, isPlayerRed), blueAfter = find(after, map, isPlayerBlue);
    ASSERT_GT(redAfter.count, 3);
    EXPECT_LT(redAfter.bottom, redOnMap.top - 20) << "red moved up the map";
    EXPECT_NEAR(blueAfter.centreX(), blueOnMap.centreX(), 1.0) << "blue did not move";
    EXPECT_EQ(blueAfter.top, blueOnMap.top) << "blue did not move";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Collect the coins

bool isSky(sf::Color c)
{
    return std::abs(c.r - 115) < 25 && std::abs(c.g - 178) < 25 && c.b > 215;
}

bool isLawn(sf::Color c)
{
    return c.g >= 150 && c.g > c.r + 60 && c.g > c.b + 60;
}

// The fence's wood and the house's bricks, in the sun or in shade.
bool isWoodOrBrick(sf::Color c)
{
    return c.r >= 70 && c.r > c.g + 20 && c.g > c.b + 15 && c.b < 120;
}

// How far a fence is, from a column of the window: the far edge of its
// top, 0.6 below the eye, shows at row 240 + 205.7 / (d + 2) when its face
// is d away straight ahead (focal length 342.8 pixels at 70 degrees over
// 480 rows; the fence is 2 thick). The first row below the score that shows
// wood; 0 when none does.
int fenceTopRow(const sf::Image& column)
{
    for (unsigned y = 40; y < column.getSize().y; ++y)
        if (column.getSize().x > 0 && isWoodOrBrick(column.getPixel(0, y)))
            return static_cast<int>(y);
    return 0;
}

TEST_F(Example, CoinsArePickedAndWalkedIntoTheHouseStopsThePlayerAndTheGameIsWon)
{
    const fs::path output = dir_.file("output.wav");
    wave::useWaveOutput(dir_.path(), output);
    // The game looks with the mouse and puts the cursor back in the middle
    // every step: rest it there, so that no turn is made before the first.
    const sf::Vector2i middle{kWidth / 2, kHeight / 2};
    ASSERT_NO_FATAL_FAILURE(start("coins", "Brasslark example: coins",
        [](const sf::Image& shot) { return count(shot, {0, 0, kWidth, 100}, isSky) > 5000; }, middle));
    shotKept("coins");

    // A turn: the pointer moved aside, and the game's step that turns by
    // that puts it back in the middle. 0.15 degrees a pixel.
    const auto turn = [&](int pixels) {
        pointAt(middle.x + pixels, middle.y);
        return waitUntil([&] {
            int rootX = 0, rootY = 0;
            x().pointerPosition(rootX, rootY);
            return rootX == where_.x + middle.x && rootY == where_.y + middle.y;
        }, kViewTimeout);
    };
    // Walks with `key` held until the picture in a column right of the
    // middle (clear of the house and the cross) shows the fence that near.
    const Rect column{500, 0, 1, kHeight};
    const auto walkUntilFenceAtRow = [&](const char* key, int row) {
        x().keyDown(key);
        const bool near = waitFor(kSceneTimeout, [&] { return shot(column); }, [&](const sf::Image& c) { return fenceTopRow(c) >= row; }, 10ms);
        x().keyUp(key);
        return near;
    };

    // The second coin stands 4 left and 5 ahead: 38.7 degrees to the left,
    // 258 pixels. Aim, click, turn back.
    ASSERT_TRUE(turn(-258)) << "the game did not take the pointer's move\n" << report();
    x().click(1);
    ASSERT_TRUE(waitForLine("coin collected: coin2 (1 of 3)")) << report();
    ASSERT_TRUE(turn(258)) << report();

    // Straight ahead: through the first coin, then into the house, which
    // the third coin hides behind, until its wall fills the view. Then time
    // itself is what is tested: held on for longer than walking through the
    // house to the third coin would take, the player stays at the wall.
    const auto atTheWall = [](const sf::Image& shot) { return count(shot, kBelowStatus, isSky) + count(shot, kBelowStatus, isLawn) == 0; };
    x().keyDown("w");
    EXPECT_TRUE(waitForLine("coin collected: coin1 (2 of 3)")) << report();
    EXPECT_TRUE(waitForPicture(kSceneTimeout, atTheWall)) << "the house's wall never filled the view";
    xdriver::sleepFor(2s);
    x().keyUp("w");
    EXPECT_TRUE(atTheWall(shot())) << "the player left the wall";
    EXPECT_EQ(game_->stdoutText().find("coin3"), std::string::npos) << "walked through the house\n" << report();

    // Round the house, by how near the fences look: turned right, along the
    // house's front until the east fence is 6 off (well past the house's
    // corner); turned back, ahead until the north fence is 3.7 off (about
    // level with the third coin); then left, behind the house.
    ASSERT_TRUE(turn(300) && turn(300)) << report();
    ASSERT_TRUE(walkUntilFenceAtRow("w", 265)) << "the east fence never came near\n" << report();
    ASSERT_TRUE(turn(-300) && turn(-300)) << report();
    ASSERT_TRUE(walkUntilFenceAtRow("w", 276)) << "the north fence never came near\n" << report();
    x().keyDown("a");
    const bool third = waitForLine("coin collected: coin3 (3 of 3)");
    x().keyUp("a");
    ASSERT_TRUE(third) << report();
    EXPECT_TRUE(waitForLine("all 3 coins collected")) << report();
    const Rect banner{180, 110, 300, 110};
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, banner, isWhite) > 200; }))
        << "the win is shown";

    // F12 saves what the window shows.
    tap("F12");
    ASSERT_TRUE(waitForLine("screenshot saved: coins-shot.png")) << report();
    sf::Image saved;
    ASSERT_TRUE(saved.loadFromFile(dir_.file("coins-shot.png")));
    ASSERT_EQ(saved.getSize(), sf::Vector2u(kWidth, kHeight));
    const sf::Image seen = shotKept("coins-won");
    int differ = 0;
    for (unsigned y = 0; y < static_cast<unsigned>(kHeight); ++y)
        for (unsigned x = 0; x < static_cast<unsigned>(kWidth); ++x) {
            const sf::Color a = saved.getPixel(x, y), b = seen.getPixel(x, y);
            differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 30;
        }
    // Only the spinning coins may have moved between the two.
    EXPECT_LT(differ, kWidth * kHeight / 50) << "the screenshot is the picture on screen";
    leaveWithEscape();

    // A note for every coin.
    const wave::Recording recording = wave::readRecording(output);
    ASSERT_EQ(recording.error, "");
    const std::vector<Heard> slices = listen(recording);
    int notes = 0;
    for (std::size_t i = 0; i < slices.size(); ++i)
        notes += slices[i].sound && (i == 0 || !slices[i - 1].sound);
    EXPECT_EQ(notes, 3);
}

// ---------------------------------------------------------------------------
// Animated models

// The figures' clothes (0.2, 0.35, 0.75) lit; the sky is far lighter in red.
bool isClothes(sf::Color c)
{
    return c.b >= 120 && c.r <= 110 && c.b > c.r + 80 && c.b > c.g + 40;
}

// The sword (0.85, 0.85, 0.9) lit: near white.
bool isBlade(sf::Color c)
{
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}

TEST_F(Example, AnimationCrossFadesTheFiguresAndTheSwordFollowsTheHand)
{
    const Rect everything{0, 30, kWidth, kHeight - 30};
    // Above the left figure's left shoulder, where its right arm rises when it waves.
    const Rect leftWave{150, 115, 65, 65};
    // Above the right figure's head, where the sword points while its hand is raised.
    const Rect raisedSword{310, 50, 60, 85};
    // Beside the right figure's right leg, where the sword hangs while it walks.
    const Rect loweredSword{350, 235, 30, 85};
    ASSERT_NO_FATAL_FAILURE(start("animation", "Brasslark example: animation",
        [&](const sf::Image& shot) { return count(shot, everything, isClothes) > 2000; }));

    const auto walkAndWave = [&](const sf::Image& shot) {
        return count(shot, leftWave, isClothes) < 10 && count(shot, raisedSword, isBlade) > 30 && count(shot, loweredSword, isBlade) < 5;
    };
    const sf::Image first = kept("animation", screenshotWhen(walkAndWave));
    EXPECT_LT(count(first, leftWave, isClothes), 10) << "the left figure walks, its arms low";
    EXPECT_GT(count(first, raisedSword, isBlade), 30) << "the right figure waves the sword above its head";
    EXPECT_LT(count(first, loweredSword, isBlade), 5);
    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 300; });
    EXPECT_GT(differingPixels(first, later), 300) << "the figures move";

    tap("space");
    ASSERT_TRUE(waitForLine("left waves, right walks")) << report();
    ASSERT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) { return count(shot, leftWave, isClothes) > 150; }))
        << "the left figure fades into waving\n" << report();
    // Once the fade (0.4 s) is over, the right figure walks with the sword at its side.
    const sf::Image swapped = kept("animation-swapped", screenshotWhen([&](const sf::Image& shot) {
        return count(shot, raisedSword, isBlade) < 5 && count(shot, loweredSword, isBlade) > 20;
    }));
    EXPECT_LT(count(swapped, raisedSword, isBlade), 5);
    EXPECT_GT(count(swapped, loweredSword, isBlade), 20);
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Outdoors

bool isSkyBlue(sf::Color c)
{
    return c.b >= 150 && c.b > c.r + 40 && c.b > c.g + 10;
}

bool isGrass(sf::Color c)
{
    return c.g >= 60 && c.g > c.r + 20 && c.g > c.b + 30;
}

// The fire's flames added over the ground: bright, warm.
bool isFlame(sf::Color c)
{
    return c.r >= 230 && c.g >= 120 && c.b + 40 < c.g;
}

// The lamp's bulb, unlit (1, 0.92, 0.55), a little into the fog.
bool isBulb(sf::Color c)
{
    return c.r >= 235 && c.g >= 220 && c.g <= 245 && c.b >= 120 && c.b <= 170;
}


TEST_F(Example, OutdoorShowsSkyGrassFireAndLampAndItsFogHidesTheDistance)
{
    const Rect top{0, 0, kWidth, 100};
    const Rect bottom{0, 380, kWidth, 100};
    const Rect middle{160, 120, 320, 240};
    ASSERT_NO_FATAL_FAILURE(start("outdoor", "Brasslark example: outdoor", [&](const sf::Image& shot) {
        return count(shot, top, isSkyBlue) > 5000 && count(shot, bottom, isGrass) > 5000;
    }));

    // Just below the horizon the ground is 25 to 40 units away: in the
    // fog it is mostly the fog's pale blue-grey, without it grass.
    const Rect distance{0, 200, kWidth, 14};
    const int area = distance.width * distance.height;
    const auto fogged = [&](const sf::Image& shot) { return count(shot, distance, isGrass) < area / 4; };
    const auto clear = [&](const sf::Image& shot) { return count(shot, distance, isGrass) > area / 2; };
    const sf::Image first = kept("outdoor", screenshotWhen([&](const sf::Image& shot) {
        const Blob bulb = find(shot, middle, isBulb);
        return count(shot, top, isSkyBlue) > 20000 && count(shot, bottom, isGrass) > 20000 && colourCount(shot, bottom) > 8
            && count(shot, middle, isFlame) > 150 && bulb.count > 60 && bulb.width() < 40 && fogged(shot);
    }));
    EXPECT_GT(count(first, top, isSkyBlue), 20000) << "the sky above";
    EXPECT_GT(count(first, bottom, isGrass), 20000) << "the grass below";
    EXPECT_GT(colourCount(first, bottom), 8) << "the grass image";
    EXPECT_GT(count(first, middle, isFlame), 150) << "the camp fire";
    const Blob bulb = find(first, middle, isBulb);
    EXPECT_GT(bulb.count, 60) << "the lamp's bulb";
    EXPECT_LT(bulb.width(), 40) << "one small round thing";
    EXPECT_LT(count(first, distance, isGrass), area / 4) << "the far ground in the fog";

    const sf::Image later = screenshotWhen([&](const sf::Image& shot) { return differingPixels(first, shot) > 2000; });
    EXPECT_GT(differingPixels(first, later), 2000) << "the camera circles";

    tap("f");
    const sf::Image noFog = kept("outdoor-no-fog", screenshotWhen(clear));
    EXPECT_GT(count(noFog, distance, isGrass), area / 2) << "without fog the far ground shows";
    tap("f");
    const sf::Image fogBack = screenshotWhen(fogged);
    EXPECT_LT(count(fogBack, distance, isGrass), area / 4) << "the fog back";
    leaveWithEscape();
}

} // namespace
