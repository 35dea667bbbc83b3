// brasslark-golden: runs a game for a number of steps with scripted or
// replayed input, and checks the frames it captured against goldens. Its
// report goes to standard output, one line a frame; exit status 0 when every
// frame matches (or was written as its golden), 1 otherwise, 2 on bad usage.
#include <brasslark/log.h>
#include <brasslark/testing.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns the command line into a GameRun and GoldenOptions, has runGame play the game, then gives
// each captured frame to checkGolden. Options are read and checked in full before the game starts,
// and a problem found there leaves through usage() with status 2. Later failures only clear one
// flag, so the remaining frames still get their report line before the exit status is chosen.
const char kUsage[] =
    "Usage: brasslark-golden --program PATH [--arg ARGUMENT]... [--workdir DIR]\n"
    "                        [--script FILE | --replay FILE] --steps N\n"
    "                        --frame NAME@STEP [--frame NAME@STEP]... --golden DIR\n"
    "                        [--out DIR] [--channel C] [--pixels P] [--seed N]\n"
    "                        [--timeout SECONDS] [--update]\n"
    "Runs PATH from DIR (default: here) fast for N steps, its input from the\n"
    "script or replay, and compares each frame NAME, composed once step STEP is\n"
    "complete, with DIR/NAME.png of --golden. On a difference NAME.actual.png and\n"
    "NAME.diff.png go to --out (default: the golden folder). C is the difference\n"
    "allowed in a channel (0..255, default 0), P how many pixels may exceed it\n"
    "(default 0). --update, or BRASSLARK_UPDATE_GOLDEN=1, writes the goldens.\n"
    "Exit status: 0 every frame matches, 1 some do not or the run failed, 2 bad usage.\n";

int usage(const std::string& problem)
{
    std::cerr << "brasslark-golden: " << problem << "\n" << kUsage;
    return 2;
}

// Both bounds are inclusive and are compared as unsigned long long, so `least` must not be
// negative. `value` is written only on success.
template <typename Number>
bool readNumber(const std::string& text, Number least, Number most, Number& value)
{
    // Digits only, because strtoull itself would skip leading spaces and accept a sign, turning
    // "-1" into a huge number.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull returns its largest value on overflow, which could pass the range check where
    // `most` is that large; errno tells the two apart, and success does not reset it.
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n < static_cast<unsigned long long>(least) || n > static_cast<unsigned long long>(most))
        return false;
    value = static_cast<Number>(n);
    return true;
}

bool readSeconds(const std::string& text, double& value)
{
    std::istringstream in(text);
    in >> value;
    // Reaching the end of the text means all of it was the number: "2.5" passes, while "5s" stops
    // at the 's' and fails. The upper limit is a day.
    return in && in.eof() && value > 0 && value <= 24 * 3600;
}

// The last `count` lines of what the game wrote, for a run that failed.
std::string lastLines(const std::string& text, int count)
{
    // Steps back one newline per line wanted. With "a\nb\nc\n" and a count of 2, `from` goes from
    // 5 to 3 to 1, and "b\nc\n" is returned. The final newline is skipped first, or it would count
    // as an empty line.
    std::size_t from = text.size();
    if (from > 0 && text[from - 1] == '\n')
        --from;
    for (int n = 0; n < count; ++n) {
        // At 0 there is nothing further back, and `from - 1` would wrap round and search the whole
        // text again. Text with too few lines is returned whole.
        const std::size_t newline = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
        if (newline == std::string::npos)
            return text;
        from = newline;
    }
    return text.substr(from + 1);
}

} // namespace

int main(int argc, char** argv)
{
    Testing::GameRun run;
    std::string golden, out;
    Testing::GoldenOptions options;
    bool haveSteps = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--update") {
            options.update = true;
            continue;
        }
        // Every option from here on takes a value; those without one were handled above.
        if (i + 1 >= args.size())
            return usage(option.rfind("--", 0) == 0 ? option + " needs a value" : "unknown argument " + option);
        // Taken as it stands, even when it begins with dashes, so `--arg --fast` hands "--fast" to
        // the game.
        const std::string& value = args[++i];
        if (option == "--program")
            run.program = value;
        else if (option == "--arg")
            run.arguments.push_back(value);
        else if (option == "--workdir")
            run.workdir = value;
        else if (option == "--script")
            run.script = value;
        else if (option == "--replay")
            run.replay = value;
        else if (option == "--golden")
            golden = value;
        else if (option == "--out")
            options.outputDir = value;
        else if (option == "--steps") {
            if (!readNumber<std::uint64_t>(value, 1, std::numeric_limits<std::uint64_t>::max() / 2, run.steps))
                return usage("--steps takes a whole number above 0, not " + value);
            haveSteps = true;
        } else if (option == "--frame") {
            const std::optional<Testing::FrameRequest> frame = Testing::parseFrameRequest(value);
            if (!frame)
                return usage("--frame takes NAME@STEP (NAME of letters, digits, '-', '_', '.'; STEP above 0), not " + value);
            // The name alone decides the PNG's file name, so two frames sharing one would
            // overwrite each other, whatever their steps.
            for (const Testing::FrameRequest& f : run.frames)
                if (f.name == frame->name)
                    return usage("two frames named " + f.name);
            run.frames.push_back(*frame);
        } else if (option == "--channel") {
            if (!readNumber(value, 0, 255, options.tolerance.channel))
                return usage("--channel takes 0..255, not " + value);
        } else if (option == "--pixels") {
            if (!readNumber<std::size_t>(value, 0, std::numeric_limits<std::size_t>::max(), options.tolerance.pixels))
                return usage("--pixels takes a whole number, not " + value);
        } else if (option == "--seed") {
            std::uint32_t seed = 0;
            if (!readNumber<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max(), seed))
                return usage("--seed takes a whole number from 0 to 4294967295, not " + value);
            run.seed = seed;
        } else if (option == "--timeout") {
            if (!readSeconds(value, run.timeoutSeconds))
                return usage("--timeout takes seconds above 0, not " + value);
        } else {
            return usage("unknown option " + option);
        }
    }
    if (run.program.empty())
        return usage("--program is needed");
    if (!haveSteps)
        return usage("--steps is needed");
    if (run.frames.empty())
        return usage("at least one --frame is needed");
    if (golden.empty())
        return usage("--golden is needed");
    if (!run.script.empty() && !run.replay.empty())
        return usage("--script and --replay do not go together");
    // Checked after the loop because --frame may come before --steps. A frame at the last step
    // itself is allowed.
    for (const Testing::FrameRequest& f : run.frames)
        if (f.step > run.steps)
            return usage("frame " + f.name + " is after the last step, " + std::to_string(run.steps));
    // Relative paths are looked up from the current folder, not --workdir; runGame makes them
    // absolute before the child changes folder.
    for (const std::string* file : {&run.script, &run.replay})
        if (!file->empty() && !std::filesystem::is_regular_file(*file))
            return usage("no file " + *file);
    if (options.outputDir.empty())
        options.outputDir = golden;

    // This report says it all, one line a frame: the library's own lines would repeat it.
    Log::silence();
    const Testing::GameResult result = Testing::runGame(run);
    // A failed run does not end here: frames captured before a crash or timeout are still compared
    // below. If the game never started, the list is empty.
    bool passed = result.succeeded();
    if (!result.succeeded()) {
        std::cout << "run: " << run.program << ": " << result.why << "\n";
        // The game's own words go to standard error, keeping standard output to the report.
        const std::string said = lastLines(result.errors, 20);
        if (!said.empty())
            std::cerr << "The last lines it wrote on standard error:\n" << said << (said.back() == '\n' ? "" : "\n");
    }
    for (const Testing::CapturedFrame& frame : result.frames) {
        const std::string& name = frame.request.name;
        // runGame has already named this frame in result.why.
        if (!frame.captured) {
            std::cout << name << ": not captured (step " << frame.request.step << ")\n";
            continue;
        }
        const Testing::GoldenCheck check =
            Testing::checkGolden(frame.image, (std::filesystem::path(golden) / (name + ".png")).string(), options);
        // The check runs before this line, so an earlier failure does not keep later frames from
        // being compared, or blessed when updating.
        passed = passed && check.passed();
        // checkGolden leaves its report empty for a match, so the words are supplied here.
        if (check.outcome == Testing::GoldenOutcome::Matched)
            std::cout << name << ": matches\n";
        else
            std::cout << name << ": " << check.report << "\n";
    }
    return passed ? 0 : 1;
}
