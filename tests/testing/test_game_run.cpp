// Running a game for a golden test, and the brasslark-golden command over
// it, with a stand-in game (fake_game.cpp) that keeps the engine's side of
// the run without a window.
#include <brasslark/testing.h>

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

const std::string kFakeGame = BRASSLARK_FAKE_GAME;
const std::string kGoldenCommand = BRASSLARK_GOLDEN_COMMAND;

// A plain substring search. Callers include the line break in the part where a value's end
// matters, so that "BRASSLARK_STEPS=30\n" does not match a longer number.
bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The stand-in's frame: red the step (plus a shade), blue 200 when run fast.
sf::Color fakeColour(int step, int seed = 0, int shade = 0)
{
    return sf::Color(static_cast<sf::Uint8>(step + shade), static_cast<sf::Uint8>(seed), 200);
}

// Each test gets its own fixture object and with it its own temporary folder, so files from one
// test cannot be found by another.
class GameRuns : public ::testing::Test {
protected:
    // A run that succeeds unless the arguments say otherwise; tests change single fields of it.
    // The two frames are at the first and the last step, so both ends of the range are covered.
    GameRun fake(std::vector<std::string> arguments = {})
    {
        GameRun run;
        run.program = kFakeGame;
        run.arguments = std::move(arguments);
        run.workdir = folder.path().string();
        run.steps = 30;
        run.frames = {{"start", 1}, {"end", 30}};
        run.timeoutSeconds = 60;
        return run;
    }

    TempFolder folder{"run"};
};

} // namespace

// The test sets recording, replay and step variables in its own environment first. The game must
// see neither of the first two, and 30 steps instead of 5, which shows that its controls come from
// the run description alone.
TEST_F(GameRuns, GivesTheGameItsControlsAndReadsTheFrames)
{
    // The test's own controls must not reach the game.
    ::setenv("BRASSLARK_RECORD", "/nowhere/record", 1);
    ::setenv("BRASSLARK_REPLAY", "/nowhere/replay", 1);
    ::setenv("BRASSLARK_STEPS", "5", 1);
    std::ofstream(folder.file("input.txt")) << "at 3 press W\n";
    // Remembered because the next line changes the directory of the whole test process, so that
    // the relative script name below can be resolved.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    GameRun run = fake();
    run.script = "input.txt";  // from the current directory
    run.seed = 7;
    // A directory other than the current one: the script's path has to be made absolute before the
    // game starts, or the game would look for it in here.
    run.workdir = folder.file("play");
    // The directory must exist beforehand, since a run with a missing one is not started.
    fs::create_directories(run.workdir);
    const GameResult result = runGame(run);
    // Put back before the first assertion, because a failing assertion leaves the test at once and
    // the process would stay in the temporary folder.
    fs::current_path(before);
    ::unsetenv("BRASSLARK_RECORD");
    ::unsetenv("BRASSLARK_REPLAY");
    ::unsetenv("BRASSLARK_STEPS");

    ASSERT_TRUE(result.succeeded()) << result.why;
    EXPECT_EQ(result.end, RunEnd::Exited);
    EXPECT_EQ(result.exitStatus, 0);
    for (const std::string& line : std::vector<std::string>{"workdir " + folder.file("play") + "\n", "BRASSLARK_FAST=1\n",
             "BRASSLARK_STEPS=30\n", "BRASSLARK_SEED=7\n", "BRASSLARK_SCRIPT=" + folder.file("input.txt") + "\n",
             "BRASSLARK_CAPTURE=start@1,end@30\n"})
        EXPECT_TRUE(holds(result.output, line)) << line << " not in\n" << result.output;
    EXPECT_FALSE(holds(result.output, "BRASSLARK_RECORD")) << result.output;
    EXPECT_FALSE(holds(result.output, "BRASSLARK_REPLAY")) << result.output;
    EXPECT_EQ(result.errors, "a line on standard error\n");

    ASSERT_EQ(result.frames.size(), 2u);
    ASSERT_NE(result.frame("start"), nullptr);
    ASSERT_NE(result.frame("end"), nullptr);
    // Red 1 is the step and green 7 the seed, so the picture confirms that both values reached the
    // game. The other frame is read at the opposite corner.
    EXPECT_EQ(result.frame("start")->getPixel(0, 0), fakeColour(1, 7));
    EXPECT_EQ(result.frame("end")->getPixel(3, 3), fakeColour(30, 7));
    // Asking for a frame that was never requested gives null and no error.
    EXPECT_EQ(result.frame("middle"), nullptr);
    // The frames' temporary folder is gone with the run.
    const std::string key = "BRASSLARK_CAPTURE_DIR=";
    const std::size_t at = result.output.find(key);
    ASSERT_NE(at, std::string::npos);
    // Takes the text between the equals sign and the line break. The key has 22 characters, so
    // with the key found at 100 and the break at 150 this reads 28 characters from 122.
    const std::string captures = result.output.substr(at + key.size(), result.output.find('\n', at) - at - key.size());
    EXPECT_FALSE(fs::exists(captures)) << captures;
}

TEST_F(GameRuns, WithoutAScriptOrReplayTheGameIsFedAnEmptyScript)
{
    // The engine keeps its clocks by the steps only while input is fed.
    GameResult result = runGame(fake());
    ASSERT_TRUE(result.succeeded()) << result.why;
    // Only the file's name is compared, as the folder it lies in differs from run to run.
    EXPECT_TRUE(holds(result.output, "no-input.txt\n")) << result.output;
    EXPECT_FALSE(holds(result.output, "BRASSLARK_REPLAY")) << result.output;

    std::ofstream(folder.file("session.rec")) << "recorded";
    GameRun replayed = fake();
    replayed.replay = folder.file("session.rec");
    result = runGame(replayed);
    EXPECT_TRUE(holds(result.output, "BRASSLARK_REPLAY=" + folder.file("session.rec") + "\n")) << result.output;
    // The empty script is only for runs with no input of their own; next to a replay, no script
    // may be set.
    EXPECT_FALSE(holds(result.output, "BRASSLARK_SCRIPT")) << result.output;
}

TEST_F(GameRuns, RunsThatFailSayWhy)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        RunEnd end;
        int status;
        const char* why;
    };
    // The status column holds the exit code for a game that exited and the signal's number for one
    // that was signalled, 6 being SIGABRT. The middle row shows that exit status 0 is not enough:
    // a requested frame that is missing fails the run too.
    const Case cases[] = {
        {"exit status", {"--exit", "3"}, RunEnd::Exited, 3, "exited with status 3"},
        {"frame not written", {"--skip", "end"}, RunEnd::Exited, 0, "wrote no frame end (step 30)"},
        {"signal", {"--abort"}, RunEnd::Signalled, 6, "ended by signal 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GameResult result = runGame(fake(c.arguments));
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_TRUE(holds(result.why, c.why)) << result.why;
        // What it captured is there all the same.
        EXPECT_NE(result.frame("start"), nullptr);
    }
}

TEST_F(GameRuns, AGameThatHangsIsKilledAtTheTimeout)
{
    GameRun run = fake({"--hang"});
    run.timeoutSeconds = 0.5;
    const auto started = std::chrono::steady_clock::now();
    const GameResult result = runGame(run);
    EXPECT_EQ(result.end, RunEnd::TimedOut);
    EXPECT_TRUE(holds(result.why, "still running after 0.5 s; killed")) << result.why;
    // A wide margin over half a second for slow machines, yet finite, so a kill that comes far too
    // late still fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_NE(result.frame("end"), nullptr);
}

TEST_F(GameRuns, RunsThatCannotStart)
{
    std::ofstream(folder.file("bad.txt")) << "at 3 press W\nat 4 press Return\n";
    struct Case {
        const char* what;
        std::string program;
        std::string workdir;
        std::vector<FrameRequest> frames;
        std::string script;
        std::string why;
    };
    // The first three rows fail in starting the process: executing a folder is reported as
    // permission denied, and a missing working directory is named after the system's message. The
    // others are refused for what they ask for; a comma in a frame name would split the list the
    // game is given.
    const Case cases[] = {
        {"no program", folder.file("nothing-here"), "", {}, "", "cannot start it: No such file or directory"},
        {"not a program", folder.path().string(), "", {}, "", "cannot start it: Permission denied"},
        {"no working directory", kFakeGame, folder.file("nowhere"), {}, "", "cannot start it: No such file or directory: "},
        {"bad frame name", kFakeGame, "", {{"a,b", 3}}, "", "not \"a,b\""},
        {"no script", kFakeGame, "", {}, folder.file("none.txt"), "cannot read script " + folder.file("none.txt")},
        // Refused by the engine, it would leave the game to real input and time.
        {"script the engine refuses", kFakeGame, "", {}, folder.file("bad.txt"), "script " + folder.file("bad.txt") + ":2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built from nothing and not from the fixture's usual run, so that each row sets only what
        // it is about and the rest keeps its defaults.
        GameRun run;
        run.program = c.program;
        run.workdir = c.workdir;
        run.frames = c.frames;
        run.script = c.script;
        const GameResult result = runGame(run);
        EXPECT_EQ(result.end, RunEnd::NotStarted);
        EXPECT_TRUE(holds(result.why, c.why)) << result.why;
    }
}

// Two runs share one capture folder and the second skips a frame that the first wrote. Unless the
// old picture is removed beforehand, it would be read as the new run's frame and hide the failure.
TEST_F(GameRuns, AFrameLeftInTheCaptureFolderDoesNotPassForANewOne)
{
    GameRun run = fake();
    run.captureDir = folder.file("frames");
    ASSERT_TRUE(runGame(run).succeeded());
    ASSERT_TRUE(fs::exists(folder.file("frames/end.png")));
    // Only the arguments change, so the second run asks for the same two frames in the same
    // folder.
    run.arguments = {"--skip", "end"};
    const GameResult result = runGame(run);
    EXPECT_EQ(result.frame("end"), nullptr);
    EXPECT_FALSE(fs::exists(folder.file("frames/end.png")));
    EXPECT_TRUE(fs::exists(folder.file("frames/start.png")));  // kept when a folder is given
}

TEST(FrameRequests, ReadNameAtStep)
{
    struct Case {
        const char* text;
        bool valid;
        const char* name;
        std::uint64_t step;
    };
    // A name takes letters, digits, dots, dashes and underscores and may not be empty. The step
    // must be digits right to the end, at least 1, and small enough for 64 bits; the last row is
    // too large and must be refused, not wrapped round.
    const Case cases[] = {
        {"title@12", true, "title", 12},
        {"walk.after-turn_2@600", true, "walk.after-turn_2", 600},
        {"title@0", false, "", 0},
        {"title@", false, "", 0},
        {"@5", false, "", 0},
        {"title", false, "", 0},
        {"title@5x", false, "", 0},
        {"title@-5", false, "", 0},
        {"ti tle@5", false, "", 0},
        {"a/b@5", false, "", 0},
        {"title@99999999999999999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<FrameRequest> request = parseFrameRequest(c.text);
        // In the refused rows the name and step are placeholders that are never compared. An
        // assertion stops at the first row whose outcome is wrong.
        ASSERT_EQ(request.has_value(), c.valid) << c.text;
        if (request) {
            EXPECT_EQ(request->name, c.name);
            EXPECT_EQ(request->step, c.step);
        }
    }
}

// ---------------------------------------------------------------------------
// brasslark-golden

class GoldenCommand : public GameRuns {
protected:
    // The command is run by the same function as a game, which gives its output, errors and exit
    // status along with a timeout. It asks for no frames, so success depends on the exit status
    // alone.
    GameResult command(std::vector<std::string> arguments)
    {
        GameRun run;
        run.program = kGoldenCommand;
        run.arguments = std::move(arguments);
        run.timeoutSeconds = 60;
        return runGame(run);
    }
    // Runs the stand-in (with `fakeArguments`) through the command, frames
    // start@1 and end@30 against the goldens in the folder.
    GameResult check(std::vector<std::string> more = {}, std::vector<std::string> fakeArguments = {})
    {
        std::vector<std::string> arguments{"--program", kFakeGame, "--steps", "30", "--frame", "start@1", "--frame",
            "end@30", "--golden", golden, "--out", out};
        for (const std::string& a : fakeArguments)
            arguments.insert(arguments.end(), {"--arg", a});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return command(arguments);
    }
    void writeGolden(const char* name, sf::Color colour)
    {
        // The golden folder is made only when a golden is written, so tests that write none start
        // without it. Calling this again for a second golden is harmless.
        fs::create_directories(golden);
        sf::Image image;
        image.create(4, 4, colour);
        ASSERT_TRUE(image.saveToFile(golden + "/" + name + ".png"));
    }

    // The temporary folder belongs to the base class and is built before these two paths, which
    // are derived from it.
    std::string golden = folder.file("golden");
    std::string out = folder.file("out");
};

TEST_F(GoldenCommand, ExitsZeroWhenEveryFrameMatches)
{
    writeGolden("start", fakeColour(1));
    writeGolden("end", fakeColour(30));
    const GameResult result = check();
    EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
    // Compared whole: one line per frame in the order of the --frame options, and nothing else.
    EXPECT_EQ(result.output, "start: matches\nend: matches\n");
}

TEST_F(GoldenCommand, ReportsEachFrameThatDiffersAndExitsOne)
{
    writeGolden("start", fakeColour(1));
    writeGolden("end", fakeColour(31));
    GameResult result = check();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(holds(result.output, "start: matches\n")) << result.output;
    EXPECT_TRUE(holds(result.output, "end: Golden " + golden + "/end.png: 16 pixels differ by more than 0 (at most 0 may), by up to 1; actual frame in "
        + out + "/end.actual.png, differences in " + out + "/end.diff.png\n")) << result.output;
    EXPECT_TRUE(fs::exists(out + "/end.diff.png"));
    // A frame that matches leaves no picture behind in the output folder.
    EXPECT_FALSE(fs::exists(out + "/start.actual.png"));

    // Within the tolerance asked for, it passes.
    result = check({"--channel", "1"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    // Both limits are inclusive: 16 differing pixels pass when 16 are allowed, and the run further
    // down with 15 fails.
    result = check({"--pixels", "16"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    result = check({"--pixels", "15"});
    EXPECT_EQ(result.exitStatus, 1) << result.output;
}

// Three runs in a row over the same folder: the first fails for want of goldens, the second writes
// them on request, and the third passes against what the second wrote.
TEST_F(GoldenCommand, MissingGoldensFailUntilUpdated)
{
    GameResult result = check();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(holds(result.output, "start: Golden " + golden + "/start.png: missing; the actual frame is in " + out
        + "/start.actual.png")) << result.output;
    // A plain check must not create the golden, or the next run would pass against a picture
    // nobody asked to keep.
    EXPECT_FALSE(fs::exists(golden + "/start.png"));

    result = check({"--update"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(holds(result.output, "end: Golden " + golden + "/end.png: written from the actual frame")) << result.output;
    result = check();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

TEST_F(GoldenCommand, AFailedRunFailsWithWhatTheGameSaid)
{
    writeGolden("start", fakeColour(1));
    writeGolden("end", fakeColour(30));
    // Two faults at once, a bad exit status and a missing frame, to show that both reasons end up
    // in one line. Both goldens exist, so the failure comes from the run itself.
    const GameResult result = check({}, {"--exit", "4", "--skip", "end"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(holds(result.output, "run: " + kFakeGame + ": exited with status 4; wrote no frame end (step 30)\n"))
        << result.output;
    // The frame that was captured is still compared, and the other is reported as not captured
    // instead of as a difference.
    EXPECT_TRUE(holds(result.output, "start: matches\nend: not captured (step 30)\n")) << result.output;
    EXPECT_TRUE(holds(result.errors, "a line on standard error")) << result.errors;
}

TEST_F(GoldenCommand, BadUsageExitsTwo)
{
    // The script has to exist, so that naming it for both --script and --replay is refused for the
    // combination and not for a missing file.
    std::ofstream(folder.file("script.txt")) << "at 1 close\n";
    const std::string script = folder.file("script.txt");
    // A complete command line that would be accepted as it stands, so an option added to it is the
    // only thing that can be wrong.
    const std::vector<std::string> base{"--program", kFakeGame, "--steps", "30", "--frame", "end@30", "--golden", golden};
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    // The first four rows are whole command lines with one needed option left out; the others are
    // added to the base. That is why "end@3" clashes with the base's end@30 and "later@31" lies
    // past its 30 steps. The seed is 2 to the power 32, one above the largest allowed.
    const Case cases[] = {
        {{}, "--program is needed"},
        {{"--program", kFakeGame, "--frame", "end@30", "--golden", golden}, "--steps is needed"},
        {{"--program", kFakeGame, "--steps", "30", "--golden", golden}, "at least one --frame is needed"},
        {{"--program", kFakeGame, "--steps", "30", "--frame", "end@30"}, "--golden is needed"},
        {{"--frame", "end"}, "--frame takes NAME@STEP"},
        {{"--frame", "end@3"}, "two frames named end"},
        {{"--frame", "later@31"}, "frame later is after the last step, 30"},
        {{"--steps", "0"}, "--steps takes a whole number above 0"},
        {{"--channel", "256"}, "--channel takes 0..255"},
        {{"--pixels", "-1"}, "--pixels takes a whole number"},
        {{"--timeout", "soon"}, "--timeout takes seconds above 0"},
        {{"--seed", "4294967296"}, "--seed takes a whole number from 0 to 4294967295"},
        {{"--script", script, "--replay", script}, "--script and --replay do not go together"},
        {{"--script", folder.file("none.txt")}, "no file " + folder.file("none.txt")},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"--out"}, "--out needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // Rows that are empty or start with --program stand alone. For the others the base goes in
        // front, so the faulty option comes last, as in a second --steps with the value 0.
        if (!arguments.empty() && arguments[0] != "--program")
            arguments.insert(arguments.begin(), base.begin(), base.end());
        const GameResult result = command(arguments);
        // Status 2 sets wrong usage apart from status 1, which means that a run or a comparison
        // failed.
        EXPECT_EQ(result.exitStatus, 2) << c.said;
        EXPECT_TRUE(holds(result.errors, c.said)) << c.said << " not in\n" << result.errors;
        EXPECT_TRUE(holds(result.errors, "Usage: brasslark-golden")) << result.errors;
    }
    // After all the refused calls there must be no golden folder: none of them may have got as far
    // as writing one.
    EXPECT_FALSE(fs::exists(golden));
}
