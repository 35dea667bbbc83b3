// Running a game as a child process for a golden test: fast, for a set
// number of steps, with its input scripted or replayed, the frames asked for
// written by the engine into a folder (the environment variables the engine
// reads at start-up).
#include <brasslark/testing.h>

#include "engine/input_script.h"
#include "messages.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace Testing {

namespace {

// Every variable the engine's run control reads: the child gets those the
// run asks for and none of the test's own.
const char* const kControls[] = {"BRASSLARK_SCRIPT", "BRASSLARK_REPLAY", "BRASSLARK_RECORD", "BRASSLARK_FAST",
    "BRASSLARK_STEPS", "BRASSLARK_CAPTURE_DIR", "BRASSLARK_CAPTURE", "BRASSLARK_SEED"};

bool isControl(const std::string& entry)
{
    for (const char* name : kControls) {
        const std::size_t n = std::strlen(name);
        if (entry.compare(0, n, name) == 0 && entry.size() > n && entry[n] == '=')
            return true;
    }
    return false;
}

bool goodName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_' && c != '.')
            return false;
    }
    return true;
}

std::string absolute(const std::string& path)
{
    return path.empty() ? path : fs::absolute(path).lexically_normal().string();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private folder for the run's output (and its frames when no folder is
// given), gone with the object.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "brasslark-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (std::string& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}

// Starts the program; its pid, or -1 with errno's text in `why`. Everything
// the child needs is made before the fork.
pid_t start(const GameRun& run, const std::vector<std::string>& environment, const fs::path& scratch, std::string& why)
{
    // A bare name is looked for on PATH.
    std::vector<std::string> command{run.program.find('/') == std::string::npos ? run.program : absolute(run.program)};
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> env = environment;
    std::vector<char*> argv = pointers(command);
    std::vector<char*> envp = pointers(env);
    const std::string workdir = run.workdir;
    const std::string out = (scratch / "stdout.txt").string();
    const std::string err = (scratch / "stderr.txt").string();

    // The child writes errno here when it cannot start the program; a
    // successful exec closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (pid == 0) {
        // Its own process group, so that a timeout kills whatever it started too.
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0
            || (!workdir.empty() && ::chdir(workdir.c_str()) != 0)) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid, nullptr, 0);
        why = std::strerror(error);
        if (!workdir.empty() && !fs::is_directory(workdir))
            why += ": " + workdir;
        return -1;
    }
    return pid;
}

void append(std::string& why, const std::string& more)
{
    why += (why.empty() ? "" : "; ") + more;
}

} // namespace

std::optional<FrameRequest> parseFrameRequest(const std::string& text)
{
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at + 1 == text.size())
        return std::nullopt;
    FrameRequest request;
    request.name = text.substr(0, at);
    if (!goodName(request.name))
        return std::nullopt;
    std::uint64_t step = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || step > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        step = step * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (step == 0)
        return std::nullopt;
    request.step = step;
    return request;
}

const sf::Image* GameResult::frame(const std::string& name) const
{
    for (const CapturedFrame& f : frames)
        if (f.request.name == name && f.captured)
            return &f.image;
    return nullptr;
}

GameResult runGame(const GameRun& run)
{
    GameResult result;
    const auto fail = [&](const std::string& why) {
        result.why = why;
        messages::say(messages::gameRunFailed, run.program, why);
        return result;
    };
    if (run.program.empty())
        return fail(messages::format(messages::runNotStarted, messages::runNoProgram));
    for (const FrameRequest& f : run.frames)
        if (!goodName(f.name))
            return fail(messages::format(messages::runNotStarted, messages::format(messages::runBadFrameName, f.name)));

    // A script the engine refuses would leave the game to real input and
    // real time, and its frames to chance: it is read here first.
    std::string script = absolute(run.script);
    if (!script.empty()) {
        std::error_code error;
        if (!fs::is_regular_file(script, error) || ::access(script.c_str(), R_OK) != 0)
            return fail(messages::format(messages::runNotStarted, messages::format(messages::runScriptUnreadable, script)));
        const input_script::Parsed parsed = input_script::parse(readFile(script));
        if (parsed.errorLine != 0)
            return fail(messages::format(messages::runNotStarted,
                messages::format(messages::runScriptBadLine, script, parsed.errorLine, parsed.error)));
    }

    Scratch scratch;
    if (scratch.path().empty())
        return fail(messages::format(messages::runNotStarted, std::strerror(errno)));
    // The engine keeps its clocks by the steps only while something feeds
    // the input: a run with neither script nor replay gets an empty script.
    if (script.empty() && run.replay.empty()) {
        script = (scratch.path() / "no-input.txt").string();
        std::ofstream(script) << "# no input\n";
    }
    const fs::path captures = run.captureDir.empty() ? scratch.path() / "frames" : fs::path(absolute(run.captureDir));
    std::error_code error;
    fs::create_directories(captures, error);
    // A frame left from an earlier run must not pass for this run's.
    for (const FrameRequest& f : run.frames)
        fs::remove(captures / (f.name + ".png"), error);

    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (!isControl(*e))
            environment.emplace_back(*e);
    environment.push_back("BRASSLARK_FAST=1");
    if (!script.empty())
        environment.push_back("BRASSLARK_SCRIPT=" + script);
    if (!run.replay.empty())
        environment.push_back("BRASSLARK_REPLAY=" + absolute(run.replay));
    if (run.steps > 0)
        environment.push_back("BRASSLARK_STEPS=" + std::to_string(run.steps));
    if (run.seed)
        environment.push_back("BRASSLARK_SEED=" + std::to_string(*run.seed));
    if (!run.frames.empty()) {
        std::string list;
        for (const FrameRequest& f : run.frames)
            list += (list.empty() ? "" : ",") + f.name + "@" + std::to_string(f.step);
        environment.push_back("BRASSLARK_CAPTURE_DIR=" + captures.string());
        environment.push_back("BRASSLARK_CAPTURE=" + list);
    }

    std::string why;
    const pid_t pid = start(run, environment, scratch.path(), why);
    if (pid < 0)
        return fail(messages::format(messages::runNotStarted, why));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(run.timeoutSeconds);
    int status = 0;
    bool timedOut = false;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    ::kill(-pid, SIGKILL);  // whatever it started and left behind

    result.output = readFile(scratch.path() / "stdout.txt");
    result.errors = readFile(scratch.path() / "stderr.txt");
    std::string failure;
    if (timedOut) {
        result.end = RunEnd::TimedOut;
        append(failure, messages::format(messages::runTimedOut, run.timeoutSeconds));
    } else if (WIFSIGNALED(status)) {
        result.end = RunEnd::Signalled;
        result.exitStatus = WTERMSIG(status);
        append(failure, messages::format(messages::runSignalled, result.exitStatus));
    } else {
        result.end = RunEnd::Exited;
        result.exitStatus = WEXITSTATUS(status);
        if (result.exitStatus != 0)
            append(failure, messages::format(messages::runExitStatus, result.exitStatus));
    }
    for (const FrameRequest& f : run.frames) {
        CapturedFrame frame;
        frame.request = f;
        const fs::path file = captures / (f.name + ".png");
        frame.captured = fs::is_regular_file(file, error) && frame.image.loadFromFile(file.string());
        if (!frame.captured)
            append(failure, messages::format(messages::runFrameMissing, f.name, f.step));
        result.frames.push_back(std::move(frame));
    }
    if (!failure.empty())
        return fail(failure);
    return result;
}

} // namespace Testing
