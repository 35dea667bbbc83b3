// Comparing frames and checking them against golden files: what matches,
// what the tolerance lets through, what is written on failure, and that a
// golden is written only when updating is asked for.
#include <brasslark/testing.h>

#include "tests/support/said_lines.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

// A 6 x 4 frame of a few colours, so that dimming and marking show.
sf::Image frame()
{
    sf::Image image;
    // Each channel value here divides by four, so the quarter-brightness copy in a difference
    // image can be checked exactly: 100, 120, 140 becomes 25, 30, 35.
    image.create(6, 4, sf::Color(100, 120, 140));
    image.setPixel(0, 0, sf::Color(240, 200, 40));
    image.setPixel(5, 3, sf::Color(8, 16, 32));
    return image;
}

// `image` with the first `count` pixels of row 1 moved by `by` in `channel` (0..3).
sf::Image changed(sf::Image image, int count, int by, int channel = 2)
{
    // `count` must stay within the width of 6, because getPixel does not check bounds. Row 1 holds
    // only the base colour, so a `by` of up to 100 cannot wrap below zero in any channel.
    for (int x = 0; x < count; ++x) {
        sf::Color c = image.getPixel(static_cast<unsigned>(x), 1);
        // The pointers refer to the local copy `c`, so the changed colour has to be put back with
        // setPixel to reach the image.
        sf::Uint8* parts[] = {&c.r, &c.g, &c.b, &c.a};
        *parts[channel] = static_cast<sf::Uint8>(*parts[channel] - by);
        image.setPixel(static_cast<unsigned>(x), 1, c);
    }
    return image;
}

std::string bytes(const std::string& path)
{
    // Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string
    // rather than a failure.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

sf::Image read(const std::string& path)
{
    // An ASSERT needs a function returning void, so a failed load is only recorded here and the
    // test goes on with whatever the image holds.
    sf::Image image;
    EXPECT_TRUE(image.loadFromFile(path)) << path;
    return image;
}

bool samePixels(const sf::Image& a, const sf::Image& b)
{
    // Judged by the largest channel difference and not by `matches`, so a single step in one
    // channel is enough to make the images unequal.
    return a.getSize() == b.getSize() && compareFrames(a, b).largest == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// compareFrames

struct ComparisonCase {
    // Also becomes the test's name, so it must stay unique once spaces and punctuation turn into
    // underscores.
    const char* what;
    int pixelsChanged;
    int by;
    int channel;
    // The first number is the largest step a channel may be off, the second how many pixels may go
    // beyond that: {0, 3} lets three pixels differ by any amount.
    FrameTolerance tolerance;
    bool matches;
    // Counts pixels beyond the channel tolerance even when the pixel allowance forgives them, so a
    // matching case can expect 3 here.
    std::size_t differing;
};

class FrameComparisons : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(FrameComparisons, CountDifferencesAgainstTheTolerance)
{
    const ComparisonCase& c = GetParam();
    const FrameComparison result = compareFrames(changed(frame(), c.pixelsChanged, c.by, c.channel), frame(), c.tolerance);
    EXPECT_EQ(result.matches, c.matches);
    EXPECT_EQ(result.differing, c.differing);
    // The largest step is reported whatever the tolerance: three pixels off by 5 under {5, 0} give
    // `differing` 0 but `largest` 5.
    EXPECT_EQ(result.largest, c.by);
    EXPECT_EQ(result.why.empty(), c.matches) << result.why;
}

// Cases come in pairs on either side of a limit: a step of 5 and then 6 against 5, and 3 and then
// 4 pixels against 3. This pins both limits as inclusive.
INSTANTIATE_TEST_SUITE_P(Cases, FrameComparisons, ::testing::Values(
    ComparisonCase{"equal", 0, 0, 2, {}, true, 0},
    ComparisonCase{"one pixel one step off", 1, 1, 2, {}, false, 1},
    ComparisonCase{"alpha counts", 1, 1, 3, {}, false, 1},
    ComparisonCase{"within the channel tolerance", 3, 5, 0, {5, 0}, true, 0},
    ComparisonCase{"one past the channel tolerance", 3, 6, 1, {5, 0}, false, 3},
    ComparisonCase{"as many pixels as allowed", 3, 60, 2, {0, 3}, true, 3},
    ComparisonCase{"one pixel more than allowed", 4, 60, 2, {0, 3}, false, 4},
    ComparisonCase{"both allowances", 4, 9, 2, {8, 4}, true, 4}),
    [](const ::testing::TestParamInfo<ComparisonCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so "alpha
        // counts" becomes "alpha_counts".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(FrameComparison, DifferentSizesNeverMatch)
{
    sf::Image wider;
    wider.create(7, 4, sf::Color(100, 120, 140));
    sf::Image empty;
    for (const sf::Image* other : {&wider, &empty}) {
        // This tolerance would let through any difference in a frame of 24 pixels, so only the
        // size can make the comparison fail.
        const FrameComparison result = compareFrames(*other, frame(), {255, 1000});
        EXPECT_FALSE(result.matches);
        EXPECT_NE(result.why.find(" where the golden is 6 x 4"), std::string::npos) << result.why;
        EXPECT_EQ(result.difference.getSize(), sf::Vector2u(0, 0));
    }
}

TEST(FrameComparison, DifferenceImageMarksPixelsOnADimmedCopy)
{
    // Blue goes from 140 to 100, a step of 40 against 3. The one pixel allowed by {3, 1} absorbs
    // it, so the frames match and the difference image is still filled in.
    sf::Image actual = changed(frame(), 1, 40);        // (0, 1): over the tolerance
    // Blue is 3 above the base colour, exactly the channel tolerance, so this pixel gets the
    // milder mark and does not use up the pixel allowance.
    actual.setPixel(3, 2, sf::Color(100, 120, 143));   // within it
    const FrameComparison result = compareFrames(actual, frame(), {3, 1});
    ASSERT_TRUE(result.matches) << result.why;
    const sf::Image& d = result.difference;
    ASSERT_EQ(d.getSize(), sf::Vector2u(6, 4));
    EXPECT_EQ(d.getPixel(0, 1), sf::Color(255, 0, 0));
    EXPECT_EQ(d.getPixel(3, 2), sf::Color(160, 160, 0));
    EXPECT_EQ(d.getPixel(0, 0), sf::Color(60, 50, 10));  // a quarter of the actual
    EXPECT_EQ(d.getPixel(4, 1), sf::Color(25, 30, 35));
}

// ---------------------------------------------------------------------------
// checkGolden

class GoldenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The suite's own environment must not bless anything here.
        if (const char* update = std::getenv("BRASSLARK_UPDATE_GOLDEN"))
            saved_ = update;
        ::unsetenv("BRASSLARK_UPDATE_GOLDEN");
        // The folder is only named here, not created, so a test can tell whether a check wrote
        // anything.
        options.outputDir = folder.file("out");
    }
    void TearDown() override
    {
        // GoogleTest calls this even after a fatal assertion, so a test may leave the variable
        // set. A variable that was set but empty comes back empty, not unset.
        if (saved_)
            ::setenv("BRASSLARK_UPDATE_GOLDEN", saved_->c_str(), 1);
        else
            ::unsetenv("BRASSLARK_UPDATE_GOLDEN");
    }

    // A failed ASSERT leaves only this helper, and the calling test carries on.
    void writeGolden(const sf::Image& image) { ASSERT_TRUE(image.saveToFile(golden)); }
    std::vector<std::string> outputs() const
    {
        // A folder that does not exist counts as no outputs, since iterating over it would throw.
        // Sorting is needed because directory order is unspecified and the tests compare whole
        // lists.
        std::vector<std::string> names;
        if (fs::exists(options.outputDir))
            for (const auto& entry : fs::directory_iterator(options.outputDir))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must be declared before `golden`, whose initialiser uses it, as members are initialised in
    // declaration order.
    TempFolder folder{"golden"};
    std::string golden = folder.file("title.png");
    GoldenOptions options;
    Said said;
    // Holds a copy of the value, because the pointer from getenv may not survive later changes to
    // the environment. Empty means the variable was not set.
    std::optional<std::string> saved_;
};

TEST_F(GoldenFiles, MatchingFrameWritesNothingAndClearsAnEarlierFailure)
{
    writeGolden(frame());
    fs::create_directories(options.outputDir);
    for (const char* stale : {"title.actual.png", "title.diff.png"})
        std::ofstream(folder.file("out/") + stale) << "from an earlier run";
    // Two pixels are one step off and the tolerance is {1, 0}, so this is a match that is not an
    // exact one. The stale images have to go all the same.
    const GoldenCheck check = checkGolden(changed(frame(), 2, 1), golden, {{1, 0}, options.outputDir, false});
    EXPECT_EQ(check.outcome, GoldenOutcome::Matched) << check.report;
    EXPECT_TRUE(check.passed());
    EXPECT_TRUE(outputs().empty());
    EXPECT_TRUE(said.lines.empty()) << said.all();
}

TEST_F(GoldenFiles, DifferingFrameWritesActualAndDifferenceAndKeepsTheGolden)
{
    writeGolden(frame());
    // Taken before the check, so that the golden can be shown to be untouched byte for byte.
    const std::string before = bytes(golden);
    const sf::Image actual = changed(frame(), 2, 30);
    const GoldenCheck check = checkGolden(actual, golden, options);

    EXPECT_EQ(check.outcome, GoldenOutcome::Differs);
    EXPECT_FALSE(check.passed());
    EXPECT_EQ(check.comparison.differing, 2u);
    EXPECT_EQ(bytes(golden), before);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"title.actual.png", "title.diff.png"}));
    EXPECT_EQ(check.actualFile, folder.file("out/title.actual.png"));
    EXPECT_TRUE(samePixels(read(check.actualFile), actual));
    const sf::Image difference = read(check.differenceFile);
    EXPECT_EQ(difference.getPixel(1, 1), sf::Color(255, 0, 0));
    // Two pixels were changed, at x 0 and 1, so x 2 is the first untouched one and shows the
    // dimmed base colour.
    EXPECT_EQ(difference.getPixel(2, 1), sf::Color(25, 30, 35));
    // Where to look is said, with why.
    ASSERT_EQ(said.lines.size(), 1u) << said.all();
    EXPECT_EQ(said.lines[0], check.report);
    // The last element is spelled as a std::string because the braced list needs a single element
    // type.
    for (const std::string& part : {golden, check.actualFile, check.differenceFile, std::string("2 pixels differ by more than 0")})
        EXPECT_NE(check.report.find(part), std::string::npos) << check.report;
}

TEST_F(GoldenFiles, FrameOfAnotherSizeWritesOnlyTheActual)
{
    writeGolden(frame());
    sf::Image smaller;
    smaller.create(3, 3, sf::Color::Blue);
    const GoldenCheck check = checkGolden(smaller, golden, options);
    EXPECT_EQ(check.outcome, GoldenOutcome::Differs);
    // Frames of different sizes have no difference image, so there is nothing to write as
    // title.diff.png.
    EXPECT_EQ(outputs(), std::vector<std::string>{"title.actual.png"});
    EXPECT_TRUE(check.differenceFile.empty());
    EXPECT_NE(check.report.find("size 3 x 3 where the golden is 6 x 4"), std::string::npos) << check.report;
}

TEST_F(GoldenFiles, MissingOrUnreadableGoldenFailsWithTheActualWritten)
{
    // The missing case has to run first, since the second pass leaves a golden file in place. Both
    // give the same outcome, and only the report tells them apart.
    for (bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "unreadable" : "missing");
        if (garbage)
            std::ofstream(golden) << "not a picture";
        const GoldenCheck check = checkGolden(frame(), golden, options);
        EXPECT_EQ(check.outcome, GoldenOutcome::Missing);
        EXPECT_FALSE(check.passed());
        EXPECT_EQ(outputs(), std::vector<std::string>{"title.actual.png"});
        EXPECT_TRUE(samePixels(read(check.actualFile), frame()));
        EXPECT_NE(check.report.find(garbage ? "not a PNG that reads" : "missing"), std::string::npos) << check.report;
        if (garbage)
            EXPECT_EQ(bytes(golden), "not a picture");
        else
            EXPECT_FALSE(fs::exists(golden));
    }
}

TEST_F(GoldenFiles, UpdatingWritesTheGoldenWhenMissingOrDifferent)
{
    // Asked for by the option, or by the environment.
    for (bool byEnvironment : {false, true}) {
        SCOPED_TRACE(byEnvironment ? "BRASSLARK_UPDATE_GOLDEN=1" : "update option");
        // The second pass must start without a golden again, and the first one left its own
        // behind.
        fs::remove(golden);
        GoldenOptions updating = options;
        // Exactly one of the two ways is on in each pass, so neither can hide a failure of the
        // other.
        updating.update = !byEnvironment;
        if (byEnvironment)
            ::setenv("BRASSLARK_UPDATE_GOLDEN", "1", 1);

        EXPECT_EQ(checkGolden(frame(), golden, updating).outcome, GoldenOutcome::Blessed);
        EXPECT_TRUE(samePixels(read(golden), frame()));
        // One pixel one step off is the smallest change there is, and without a tolerance it is
        // enough to have the golden rewritten.
        const sf::Image next = changed(frame(), 1, 1);
        const GoldenCheck check = checkGolden(next, golden, updating);
        EXPECT_EQ(check.outcome, GoldenOutcome::Blessed);
        EXPECT_TRUE(check.passed());
        EXPECT_TRUE(samePixels(read(golden), next));
        // An equal frame leaves the file as it is.
        const auto written = fs::last_write_time(golden);
        // Moving the time back an hour makes a rewrite visible even where file times are too
        // coarse to separate two quick writes.
        fs::last_write_time(golden, written - std::chrono::hours(1));
        EXPECT_EQ(checkGolden(next, golden, updating).outcome, GoldenOutcome::Matched);
        EXPECT_EQ(fs::last_write_time(golden), written - std::chrono::hours(1));
        EXPECT_TRUE(outputs().empty());
        ::unsetenv("BRASSLARK_UPDATE_GOLDEN");
    }
}

TEST_F(GoldenFiles, OnlyTheValueOneAsksForAnUpdate)
{
    // "11" shows that the whole value is compared and not just its first character. With no golden
    // on disk, a mistaken update would create one.
    for (const char* value : {"0", "", "yes", "11"}) {
        ::setenv("BRASSLARK_UPDATE_GOLDEN", value, 1);
        EXPECT_FALSE(updateRequested()) << value;
        EXPECT_EQ(checkGolden(frame(), golden, options).outcome, GoldenOutcome::Missing) << value;
        EXPECT_FALSE(fs::exists(golden)) << value;
    }
    ::setenv("BRASSLARK_UPDATE_GOLDEN", "1", 1);
    EXPECT_TRUE(updateRequested());
}

TEST_F(GoldenFiles, FailureImagesGoBesideTheGoldenWithoutAnOutputFolder)
{
    writeGolden(frame());
    const GoldenCheck check = checkGolden(changed(frame(), 1, 9), golden);
    // Without options the images take the golden's own folder, still named from its stem, so
    // title.png gives title.actual.png.
    EXPECT_EQ(check.actualFile, folder.file("title.actual.png"));
    EXPECT_EQ(check.differenceFile, folder.file("title.diff.png"));
    EXPECT_TRUE(fs::exists(check.actualFile));
    EXPECT_TRUE(fs::exists(check.differenceFile));
}

TEST_F(GoldenFiles, AFileThatCannotBeWrittenIsSaid)
{
    writeGolden(frame());
    // A regular file in the path stops the folder from being created whatever the user's
    // permissions are.
    std::ofstream(folder.file("blocked")) << "a file where a folder should be";
    GoldenOptions blocked = options;
    blocked.outputDir = folder.file("blocked/out");
    const GoldenCheck failed = checkGolden(changed(frame(), 1, 9), golden, blocked);
    // Failing to write takes precedence over Differs in the outcome, though the frame does differ
    // from the golden.
    EXPECT_EQ(failed.outcome, GoldenOutcome::NotWritten);
    EXPECT_FALSE(failed.passed());
    EXPECT_NE(failed.report.find("cannot write " + folder.file("blocked/out/title.actual.png")), std::string::npos)
        << failed.report;

    blocked.update = true;
    // Here the golden itself lies under the blocking file, so it is the update that cannot be
    // written.
    const GoldenCheck notBlessed = checkGolden(frame(), folder.file("blocked/title.png"), blocked);
    EXPECT_EQ(notBlessed.outcome, GoldenOutcome::NotWritten);
    // One line from each of the two checks, so neither failure is silent.
    EXPECT_EQ(said.count("cannot write"), 2) << said.all();
}
