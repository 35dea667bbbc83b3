// Checking a frame against its golden PNG: the files written on failure,
// and blessing a new golden only when asked.
#include <brasslark/testing.h>

#include "messages.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Testing {

namespace {

bool writePng(const sf::Image& image, const fs::path& path)
{
    std::error_code ignored;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ignored);
    const sf::Vector2u size = image.getSize();
    return size.x > 0 && size.y > 0 && image.saveToFile(path.string());
}

// A golden that is not there reads as missing without a word from SFML,
// which writes a line for every file it fails to open.
bool readPng(const fs::path& path, sf::Image& image)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && image.loadFromFile(path.string());
}

// Says the line, and keeps it as the check's report.
template <typename... Values>
std::string reported(const messages::Message& message, const Values&... values)
{
    messages::say(message, values...);
    return messages::format(message.text, values...);
}

GoldenCheck notWritten(GoldenCheck check, const std::string& golden, const fs::path& file)
{
    check.outcome = GoldenOutcome::NotWritten;
    check.report = reported(messages::goldenNotWritten, golden, file.string());
    return check;
}

} // namespace

bool updateRequested()
{
    const char* update = std::getenv("BRASSLARK_UPDATE_GOLDEN");
    return update && std::strcmp(update, "1") == 0;
}

GoldenCheck checkGolden(const sf::Image& actual, const std::string& goldenPng, const GoldenOptions& options)
{
    const fs::path golden(goldenPng);
    std::string name = golden.filename().string();
    if (golden.extension() == ".png")
        name = golden.stem().string();
    fs::path out = options.outputDir.empty() ? golden.parent_path() : fs::path(options.outputDir);
    if (out.empty())
        out = ".";
    const fs::path actualFile = out / (name + ".actual.png");
    const fs::path differenceFile = out / (name + ".diff.png");
    // Images of an earlier failure would speak of a frame this check did not see.
    std::error_code ignored;
    fs::remove(actualFile, ignored);
    fs::remove(differenceFile, ignored);

    GoldenCheck check;
    sf::Image expected;
    const bool present = readPng(golden, expected);
    if (present)
        check.comparison = compareFrames(actual, expected, options.tolerance);
    else
        check.comparison.why = fs::exists(golden, ignored) ? messages::goldenUnreadable : messages::goldenNotThere;

    if (options.update || updateRequested()) {
        if (present && check.comparison.largest == 0 && check.comparison.matches) {
            check.outcome = GoldenOutcome::Matched;
            return check;
        }
        if (!writePng(actual, golden))
            return notWritten(check, goldenPng, golden);
        check.outcome = GoldenOutcome::Blessed;
        check.report = reported(messages::goldenBlessed, goldenPng);
        return check;
    }

    if (present && check.comparison.matches) {
        check.outcome = GoldenOutcome::Matched;
        return check;
    }
    if (!writePng(actual, actualFile))
        return notWritten(check, goldenPng, actualFile);
    check.actualFile = actualFile.string();
    if (!present) {
        check.outcome = GoldenOutcome::Missing;
        check.report = reported(messages::goldenMissing, goldenPng, check.comparison.why, check.actualFile);
        return check;
    }
    check.outcome = GoldenOutcome::Differs;
    // Frames of different sizes have no difference image: the actual one says it all.
    std::string shown = messages::noDifferenceImage;
    if (check.comparison.difference.getSize().x > 0) {
        if (!writePng(check.comparison.difference, differenceFile))
            return notWritten(check, goldenPng, differenceFile);
        check.differenceFile = shown = differenceFile.string();
    }
    check.report = reported(messages::goldenDiffers, goldenPng, check.comparison.why, check.actualFile, shown);
    return check;
}

} // namespace Testing
