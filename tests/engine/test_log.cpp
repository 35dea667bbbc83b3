// The message log: lines reach the console in the order written, on the
// stream each names, until a handler takes them; the level drops what
// matters less.
#include <brasslark/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    Log::write(LogLevel::Error, "three", false);
    Log::warning("four");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "one\nthree\n");
    EXPECT_EQ(err, "two\nfour\n");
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
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().level, LogLevel::Error);
    EXPECT_TRUE(seen.front().standardError);

    // Silenced, nothing anywhere; an empty handler gives the console back.
    Log::setLevel(LogLevel::Info);
    Log::silence();
    testing::internal::CaptureStdout();
    Log::info("gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Log::setHandler(nullptr);
    testing::internal::CaptureStdout();
    Log::info("back");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

} // namespace
