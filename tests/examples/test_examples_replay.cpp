// The coins game recorded while a script plays it, then replayed: the same
// frames at the same steps on every replay, and a build of the game whose
// logic differs by one number is told apart at the step it first shows.
#include "tests/examples/example_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace examples;

constexpr int kSteps = 200;
const char* const kCaptures = "start@1,aimed@12,turned@30,walking@90,end@200";
const char* const kShots[] = {"start", "aimed", "turned", "walking", "end"};

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CoinsReplay : public Example {
protected:
    // Runs `program` in the game's folder with the settings given, to its end.
    struct Ran {
        int status = -1;
        std::string out, err;
    };
    Ran runWith(const std::string& program, const std::vector<std::string>& settings)
    {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), settings.begin(), settings.end());
        command.push_back(program);
        xdriver::Process p(command, dir_.path());
        Ran ran;
        ran.status = p.wait(std::chrono::seconds(120));
        ran.out = p.stdoutText();
        ran.err = p.stderrText();
        return ran;
    }

    std::string recording() const { return dir_.file("coins.rec"); }

    Ran replay(const std::string& program, const std::string& shots)
    {
        fs::create_directories(dir_.file(shots));
        return runWith(program, {"BRASSLARK_REPLAY=" + recording(), "BRASSLARK_FAST=1",
            "BRASSLARK_CAPTURE_DIR=" + dir_.file(shots), std::string("BRASSLARK_CAPTURE=") + kCaptures});
    }
};

} // namespace

TEST_F(CoinsReplay, ARecordedScriptReplaysToTheSameFramesAndAnAlteredBuildIsNamed)
{
    const std::string coins = kExamples + "/coins";
    const Ran recorded = runWith(coins, {"BRASSLARK_SCRIPT=" + std::string(BRASSLARK_SOURCE_DIR) + "/tests/examples/scripts/coins.txt",
        "BRASSLARK_RECORD=" + recording(), "BRASSLARK_FAST=1", "BRASSLARK_STEPS=" + std::to_string(kSteps)});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    // The script played: one coin clicked, one walked into.
    EXPECT_NE(recorded.out.find("coin collected: coin1 (1 of 3)"), std::string::npos) << recorded.out << recorded.err;
    EXPECT_NE(recorded.out.find("coin collected: coin2 (2 of 3)"), std::string::npos) << recorded.out << recorded.err;
    ASSERT_TRUE(fs::exists(recording()));

    const Ran first = replay(coins, "first");
    const Ran second = replay(coins, "second");
    for (const Ran* r : {&first, &second}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err.find("diverges"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("Replay of " + recording() + " ended at step " + std::to_string(kSteps)), std::string::npos) << r->err;
        EXPECT_EQ(r->out, recorded.out);
    }
    for (const char* shot : kShots) {
        const std::string a = bytesOf(dir_.file(std::string("first/") + shot + ".png"));
        const std::string b = bytesOf(dir_.file(std::string("second/") + shot + ".png"));
        ASSERT_GT(a.size(), 1000u) << shot;
        EXPECT_TRUE(a == b) << shot << " differs between the two replays";
    }
    // Frames that show different moments differ: the captures are of the steps asked for.
    EXPECT_NE(bytesOf(dir_.file("first/start.png")), bytesOf(dir_.file("first/turned.png")));

    // The same game with its coins turning at 121 degrees a second instead of 120.
    const Ran altered = replay(BRASSLARK_ALTERED_COINS, "altered");
    EXPECT_EQ(altered.status, 0) << altered.err;
    EXPECT_NE(altered.err.find("Replay diverges after step 2: \"coin1\" differs"), std::string::npos) << altered.err;
    std::size_t lines = 0;
    for (std::size_t at = altered.err.find("diverges"); at != std::string::npos; at = altered.err.find("diverges", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << altered.err;
}
