// The message log: lines reach the console in the order written, on the
// stream each names, until a handler takes them; the level drops what
// matters less. And the engine's table of lines: values put in, lines said
// once.
#include <brasslark/log.h>

#include "messages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Puts the process-wide log back to the console and to Info when a test leaves its scope. The
// destructor also runs when a failed ASSERT_ returns early, so later tests do not log into a
// handler that refers to a finished test's locals.
struct Restore {
    ~Restore()
    {
        Log::setHandler(nullptr);
        Log::setLevel(LogLevel::Info);
    }
};

TEST(Log, LinesGoToTheConsoleStreamTheySayInOrder)
{
    Restore restore;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::info("one");
    Log::error("two");
    // The last argument picks the stream apart from the level: false sends an Error line to
    // standard output, so "three" is expected in `out`.
    Log::write(LogLevel::Error, "three", false);
    Log::warning("four");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "one\nthree\n");
    EXPECT_EQ(err, "two\nfour\n");
}

// A program's output sent to one file, as `game > log 2>&1` does: standard
// output is then fully buffered, standard error not, and an error must still
// come after the lines written before it.
TEST(Log, LinesKeepTheirOrderWhereBothStreamsGoToOneFile)
{
    Restore restore;
    // Empties both streams before the descriptors are switched, or earlier test output would land
    // in the temporary file.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The duplicates keep the real outputs open while descriptors 1 and 2 lead to the file.
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    dup2(fileno(file), STDOUT_FILENO);
    // Both descriptors now share one open file and so one offset: a write through either goes
    // after the other's last one instead of over it.
    dup2(fileno(file), STDERR_FILENO);
    char buffer[BUFSIZ];
    // Full buffering holds an Info line in `buffer` until something flushes it, so the expected
    // order comes out only if standard output is flushed before each error or warning is written.
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    Log::info("loading font f.");
    Log::error("ERROR: Failed to load font f");
    Log::info("loading texture t.");
    Log::warning("No sound device: sounds and music disabled");
    std::fflush(stdout);
    // Takes standard output off `buffer`, which is gone once the test returns.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    std::string written(256, '\0');
    std::rewind(file);
    // The count fread returns cuts the string to what was written; the four lines come to 107
    // bytes, well under the 256 asked for.
    written.resize(std::fread(written.data(), 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, "loading font f.\nERROR: Failed to load font f\nloading texture t.\nNo sound device: sounds and music disabled\n");
}

TEST(Log, AHandlerTakesEveryLineAndTheLevelFiltersFirst)
{
    Restore restore;
    std::vector<LogMessage> seen;
    Log::setHandler([&](const LogMessage& m) { seen.push_back(m); });
    struct Case {
        LogLevel least;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {LogLevel::Info, {"e", "w", "i"}},
        {LogLevel::Warning, {"e", "w"}},
        {LogLevel::Error, {"e"}},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        seen.clear();
        Log::setLevel(c.least);
        Log::error("e");
        Log::warning("w");
        Log::info("i");
        std::vector<std::string> texts;
        for (const LogMessage& m : seen)
            texts.push_back(m.text);
        EXPECT_EQ(texts, c.kept);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing reaches the console past a handler";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // After the loop `seen` holds what the last case kept, the single line "e".
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().level, LogLevel::Error);
    EXPECT_TRUE(seen.front().standardError);

    // Silenced, nothing anywhere; an empty handler gives the console back.
    Log::setLevel(LogLevel::Info);
    // The level was put back to Info first, so "gone" is dropped by the silencing and not by the
    // Error level the loop left.
    Log::silence();
    testing::internal::CaptureStdout();
    Log::info("gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Log::setHandler(nullptr);
    testing::internal::CaptureStdout();
    Log::info("back");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

TEST(Messages, ValuesGoWhereTheTextSaysInOrder)
{
    // The length keeps the NUL inside the string; built from the literal alone it would end after
    // "a".
    const std::string withNul("a\0b", 3);
    struct Case {
        std::string made, expected;
    };
    // With too few values the remaining {} stay as written, and a value without a {} to go to is
    // dropped. 1 << 40 does not fit in 32 bits, so it shows that wide integers are not cut.
    const Case cases[] = {
        {messages::format("Object {}: parent {} not found", "moon", std::string("planet")),
            "Object moon: parent planet not found"},
        {messages::format("{} x {} (1..{})", -3, std::size_t{4}, std::int64_t{1} << 40), "-3 x 4 (1..1099511627776)"},
        {messages::format("{} {} {} {}", 0.5f, 1e30f, std::nanf(""), -0.0), "0.5 1e+30 nan -0"},
        // A C string ends at its NUL, as printf's "%s" did; a string is written whole.
        {messages::format("[{}] [{}]", withNul.c_str(), withNul), "[a] [" + withNul + "]"},
        {messages::format("no values: {}"), "no values: {}"},
        {messages::format("{} and {}", "one"), "one and {}"},
        {messages::format("braces { } stay", 1), "braces { } stay"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made, c.expected);
}

TEST(Messages, AreWrittenWithTheirLevelAndStreamAndSaidOnceWhenAsked)
{
    Restore restore;
    std::vector<LogMessage> seen;
    Log::setHandler([&](const LogMessage& m) { seen.push_back(m); });
    for (int i = 0; i < 3; ++i) {
        messages::sayOnce(messages::rayNoDirection);
        messages::say(messages::objectNotFound, "box" + std::to_string(i));
    }
    messages::sayOnce(messages::rayNotFinite);
    // Three rounds give one rayNoDirection and three objectNotFound lines, and rayNotFinite adds
    // its own: 1 + 3 + 1.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].text, "Invalid ray: zero direction; no hit");
    EXPECT_EQ(seen[0].level, LogLevel::Error);
    EXPECT_TRUE(seen[0].standardError);
    EXPECT_EQ(seen[1].text, "err Obj box0 not found");
    EXPECT_FALSE(seen[1].standardError) << "the lookups' line stays on standard output";
    EXPECT_EQ(seen[2].text, "err Obj box1 not found");
    EXPECT_EQ(seen[3].text, "err Obj box2 not found");
    EXPECT_EQ(seen[4].text, "Invalid ray: origin or direction not finite; no hit") << "once is per message";
}

} // namespace
