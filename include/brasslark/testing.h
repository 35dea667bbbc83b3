/// \file
/// Golden-frame tests for games: run a game as a program for a set number of
/// steps with scripted or replayed input, take the frames it composed at
/// chosen steps, and compare each with a committed picture (its golden).
/// Linked as Brasslark::testing; not part of engine.h.
#pragma once

#include <SFML/Graphics/Image.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Golden-frame testing: comparing frames, checking them against goldens,
/// running a game to capture them.
namespace Testing {

/// How far a frame may stray from its golden and still match.
struct FrameTolerance {
    /// The largest difference allowed in any one channel (red, green, blue or
    /// alpha, 0..255) of a pixel; a pixel that differs by more counts as differing.
    int channel = 0;
    /// How many pixels may differ by more than `channel` before the frames
    /// no longer match.
    std::size_t pixels = 0;
};

/// What comparing a frame with its golden found.
struct FrameComparison {
    /// Whether the frames match within the tolerance.
    bool matches = false;
    /// Pixels that differ by more than the tolerance's channel difference.
    std::size_t differing = 0;
    /// The largest difference in any channel of any pixel (0 for equal frames).
    int largest = 0;
    /// The actual frame dimmed, with the differing pixels bright red on it;
    /// empty when the sizes differ.
    sf::Image difference;
    /// Why the frames do not match, in one line; empty when they match.
    std::string why;
};

/// Compares `actual` with `expected` pixel by pixel. Frames of different
/// sizes never match.
FrameComparison compareFrames(const sf::Image& actual, const sf::Image& expected, FrameTolerance tolerance = {});

/// How checkGolden() is to go about a frame.
struct GoldenOptions {
    /// How far the frame may stray from the golden.
    FrameTolerance tolerance;
    /// Where a failure writes `NAME.actual.png` and `NAME.diff.png` (NAME is
    /// the golden's file name without `.png`); empty: the golden's own folder.
    std::string outputDir;
    /// Write the frame as the golden when it is missing or does not match
    /// exactly. The environment variable BRASSLARK_UPDATE_GOLDEN=1 asks the same.
    bool update = false;
};

/// How a check against a golden ended.
enum class GoldenOutcome {
    Matched,    ///< the frame matches the golden within the tolerance
    Blessed,    ///< updating: the frame was written as the golden
    Differs,    ///< the frame does not match; the actual and difference images were written
    Missing,    ///< there is no golden (or it cannot be read); the actual image was written
    NotWritten  ///< a file could not be written (the golden when updating, or the failure's images)
};

/// What checkGolden() did.
struct GoldenCheck {
    /// How it ended.
    GoldenOutcome outcome = GoldenOutcome::Missing;
    /// The comparison with the golden (nothing compared when it is missing).
    FrameComparison comparison;
    /// The actual image written on failure; empty when none was.
    std::string actualFile;
    /// The difference image written on failure; empty when none was.
    std::string differenceFile;
    /// One line saying what happened and where the files are.
    std::string report;

    /// Whether the check passed: matched, or blessed.
    bool passed() const { return outcome == GoldenOutcome::Matched || outcome == GoldenOutcome::Blessed; }
};

/// Checks `actual` against the golden PNG at `goldenPng`. On failure writes
/// the actual frame and, when a golden was there to compare with, the
/// difference image into the output folder, and says where through the log.
/// Writes the golden only when updating (`options.update` or
/// BRASSLARK_UPDATE_GOLDEN=1); a missing golden fails otherwise.
GoldenCheck checkGolden(const sf::Image& actual, const std::string& goldenPng, const GoldenOptions& options = {});

/// Whether BRASSLARK_UPDATE_GOLDEN=1 is set.
bool updateRequested();

/// A frame to capture: the one composed once step `step` is complete,
/// saved as `name`.
struct FrameRequest {
    /// The frame's name: its file is `NAME.png`. Letters, digits, `-`, `_` and `.` only.
    std::string name;
    /// The step after which the frame is composed (steps count from 1).
    std::uint64_t step = 0;
};

/// Reads "NAME@STEP"; nothing when it is not of that form.
std::optional<FrameRequest> parseFrameRequest(const std::string& text);

/// A game run as a child process, fast (no waiting for real time) and
/// closed once a number of steps is complete.
struct GameRun {
    /// The program to run. Relative paths, here and in `script` and
    /// `replay`, are taken from the current directory, not `workdir`.
    std::string program;
    /// Its command-line arguments.
    std::vector<std::string> arguments;
    /// The working directory it runs in; empty: the current one.
    std::string workdir;
    /// A script of inputs by step (BRASSLARK_SCRIPT). Empty, and with no
    /// replay either, the game is given an empty script: no input at all, and
    /// the engine's clocks following the step as they do under any script.
    std::string script;
    /// A recorded replay (BRASSLARK_REPLAY); empty: none.
    std::string replay;
    /// Close once this step is complete (BRASSLARK_STEPS); 0 leaves closing to the game or its script.
    std::uint64_t steps = 0;
    /// The frames to capture.
    std::vector<FrameRequest> frames;
    /// The seed of the game's random numbers (BRASSLARK_SEED); none: the engine's default.
    std::optional<std::uint32_t> seed;
    /// Seconds to wait before the program is killed.
    double timeoutSeconds = 120;
    /// Where the frames are written and kept; empty: a temporary folder, removed afterwards.
    std::string captureDir;
};

/// How a run ended.
enum class RunEnd {
    Exited,     ///< the program exited; its status is in exitStatus
    Signalled,  ///< a signal ended it; its number is in exitStatus
    TimedOut,   ///< it ran past the timeout and was killed
    NotStarted  ///< it could not be started (see GameResult::why)
};

/// A frame a run captured.
struct CapturedFrame {
    /// What was asked for.
    FrameRequest request;
    /// The frame; empty when the program wrote none (or one that does not read).
    sf::Image image;
    /// Whether the program wrote a frame that reads.
    bool captured = false;
};

/// What running a game gave.
struct GameResult {
    /// How it ended.
    RunEnd end = RunEnd::NotStarted;
    /// The exit status (RunEnd::Exited) or the signal's number (RunEnd::Signalled).
    int exitStatus = -1;
    /// What it wrote on standard output.
    std::string output;
    /// What it wrote on standard error.
    std::string errors;
    /// The frames asked for, in the order asked.
    std::vector<CapturedFrame> frames;
    /// Why the run failed, in one line; empty when it exited with status 0
    /// and wrote every frame.
    std::string why;

    /// Whether it exited with status 0 and wrote every frame asked for.
    bool succeeded() const { return why.empty(); }
    /// The frame captured under `name`; null when none was asked for or written.
    const sf::Image* frame(const std::string& name) const;
};

/// Runs the game and waits for it (at most the timeout), then reads the
/// frames it captured. The script is read first: one the engine would refuse
/// fails the run before the game starts. The engine's run controls not asked
/// for (a replay, a recording, a seed) are removed from the child's
/// environment, so that the test's own environment cannot steer it.
GameResult runGame(const GameRun& run);

} // namespace Testing
