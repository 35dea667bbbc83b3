// What the examples' tests share: each example run as a program under its
// own X server and played the way a person would, keys through XTest, what
// it shows read from the window's pixels, what it plays from OpenAL Soft's
// wave output.
#pragma once

#include "tests/e2e/game_run.h"
#include "tests/support/wave_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace examples {

using namespace e2e;
namespace fs = std::filesystem;

inline const std::string kExamples = BRASSLARK_EXAMPLES_DIR;

// Every example opens a 640 x 480 window.
inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;

// Below the line of text most examples show at the top.
inline constexpr Rect kBelowStatus{0, 40, kWidth, kHeight - 40};

// How many pixels of `area`, every other one each way, differ between two
// pictures of the window (none when either is missing).
inline int differingPixels(const sf::Image& a, const sf::Image& b, Rect area = kBelowStatus)
{
    if (a.getSize() != sf::Vector2u(kWidth, kHeight) || b.getSize() != a.getSize())
        return 0;
    int n = 0;
    for (unsigned y = static_cast<unsigned>(area.y); y < static_cast<unsigned>(area.y + area.height); y += 2)
        for (unsigned x = static_cast<unsigned>(area.x); x < static_cast<unsigned>(area.x + area.width); x += 2)
            n += a.getPixel(x, y) != b.getPixel(x, y);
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

    // For an example that looks with the mouse and puts the pointer back in
    // the middle of the window every step: turns by `pixels` to the right
    // (left when negative), the pointer moved aside and the example's step
    // that turns by that putting it back. False when it never came back.
    bool turn(int pixels)
    {
        pointAt(kWidth / 2 + pixels, kHeight / 2);
        return waitUntil([&] {
            int rootX = 0, rootY = 0;
            x().pointerPosition(rootX, rootY);
            return rootX == where_.x + kWidth / 2 && rootY == where_.y + kHeight / 2;
        }, kViewTimeout);
    }

    void leaveWithEscape()
    {
        tap("Escape");
        EXPECT_EQ(waitForExit(), 0) << report();
        EXPECT_TRUE(gameErrors(game_->stderrText()).empty()) << report();
    }
};

// ---------------------------------------------------------------------------
// Hearing

// The sound example's song uses notes below 600 Hz; the blip that it and the
// coins game play is a single 1760 Hz note.
inline constexpr double kSongNotes[] = {174.61, 220.00, 261.63, 329.63, 392.00};
inline constexpr double kSoundNote = 1760;

struct Heard {
    bool song = false;
    bool sound = false;
};

// What can be heard in each 1/20 s of a recording.
inline std::vector<Heard> listen(const wave::Recording& r)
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

} // namespace examples
