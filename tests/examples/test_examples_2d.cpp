// The examples without a 3D scene (the guide's first scene, the menu, the video
// and the sound), each run as a program under its own X server and played
// the way a person would.
#include "tests/examples/example_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace examples;

// ---------------------------------------------------------------------------
// The guide's first scene (docs/guide.md, cut out into readme_scene)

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
    int now = held;
    EXPECT_FALSE(waitUntil([&] { return (now = shownFrame(shot())) != held; }, 700ms))
        << "paused at frame " << held << ", the video showed frame " << now;

    tap("space");
    EXPECT_TRUE(waitForPicture(kViewTimeout, [&](const sf::Image& shot) {
        const int frame = shownFrame(shot);
        return frame >= 0 && frame != held;
    })) << "resumed";
    leaveWithEscape();
}

// ---------------------------------------------------------------------------
// Sound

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

} // namespace
