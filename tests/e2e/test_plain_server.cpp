// Programs started the way xvfb-run starts them: a fresh Xvfb without
// -noreset for each start, the program its first client. Such a server
// resets whenever its last client leaves and drops whoever connects
// meanwhile, so a program that leaves it without clients for a moment while
// starting can lose its window system connection, which aborts it.
#include "tools/xdriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StartCase {
    const char* what;
    std::string program;
    const char* title;
    int starts;
};

// Waits until the program has opened its window, without connecting to the
// server: a connection of ours any earlier would keep the server from
// resetting under the program. Right after its window the engine loads the
// default font and says so on standard output, line by line under stdbuf;
// a line on standard error is news too. Past a few seconds the window is
// taken to be there anyway.
void waitForTheWindowUnseen(xdriver::Process& program)
{
    const auto deadline = Clock::now() + 5s;
    while (program.running() && program.stdoutText().find("loading fonts/arial.ttf.\n") == std::string::npos
        && program.stderrText().empty() && Clock::now() < deadline)
        xdriver::sleepFor(10ms);
}

// One start, in a fresh directory (the output of an earlier start would be
// taken for this one's): "" when the program opened its window without the
// server resetting meanwhile and left with status 0 once asked to close,
// else what went wrong.
std::string startAndClose(const StartCase& c)
{
    xdriver::Server server(1024, 768, xdriver::Reset::WhenLastClientLeaves);
    if (!server.ok())
        return "could not start Xvfb";
    const xdriver::GameDir dir(BRASSLARK_SOURCE_DIR);
    xdriver::Process program(std::vector<std::string>{"stdbuf", "-oL", c.program}, dir.path());
    waitForTheWindowUnseen(program);

    std::ostringstream problem;
    // However lucky the timing, a reset means the program left the server
    // without clients while starting.
    if (server.resets() != 0)
        problem << "the server reset " << server.resets() << " time(s) while the program started; ";
    if (program.running()) {
        xdriver::Display x;
        const unsigned long window = x.ok() ? x.findWindow(c.title, 45s, program.pid()) : 0;
        if (window == 0)
            problem << "no window; ";
        else
            x.requestClose(window);
    }
    const int status = program.wait(30s);
    if (status == 0 && problem.str().empty())
        return "";
    problem << "exit status " << status << ", standard error: " << program.stderrText().substr(0, 300);
    return problem.str();
}

TEST(PlainServer, ProgramsStartAsItsFirstClientEveryTime)
{
    std::vector<StartCase> cases = {{"the game", BRASSLARK_GAME, "Brasslark - V0.0", 5}};
#ifdef BRASSLARK_EXAMPLES_DIR
    cases.insert(cases.begin(),
        {"the lights example", std::string(BRASSLARK_EXAMPLES_DIR) + "/lights", "Brasslark example: lights and camera", 50});
#endif
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> failed;
        for (int i = 0; i < c.starts; ++i) {
            const std::string problem = startAndClose(c);
            if (!problem.empty())
                failed.push_back("start " + std::to_string(i + 1) + ": " + problem);
        }
        std::ostringstream all;
        for (const std::string& line : failed)
            all << line << "\n";
        EXPECT_EQ(failed.size(), 0u) << "of " << c.starts << " starts:\n" << all.str();
    }
}

} // namespace
