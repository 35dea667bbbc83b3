#include <brasslark/log.h>

#include <cstdio>
#include <iostream>
#include <utility>

namespace {

// Made at first use and never destroyed, so that messages written while
// other statics are made or destroyed still find the log.
struct LogState {
    Log::Handler handler;
    LogLevel least = LogLevel::Info;
};

LogState& state()
{
    static LogState& s = *new LogState;
    return s;
}

} // namespace

void Log::setHandler(Handler handler)
{
    state().handler = std::move(handler);
}

void Log::setLevel(LogLevel least)
{
    state().least = least;
}

LogLevel Log::level()
{
    return state().least;
}

void Log::silence()
{
    state().handler = [](const LogMessage&) {};
}

void Log::write(LogLevel level, const std::string& text, bool standardError)
{
    LogState& s = state();
    // Error < Warning < Info: a level later in the list matters less.
    if (static_cast<int>(level) > static_cast<int>(s.least))
        return;
    if (s.handler) {
        s.handler(LogMessage{level, text, standardError});
        return;
    }
    // Through C's streams, which std::cout shares by default: lines keep
    // the order they were written in, whichever way they were written. What
    // standard output holds goes out first, as std::cerr has it go (it is
    // tied to std::cout): where both streams go to one file, an error comes
    // after the lines written before it.
    if (standardError)
        std::cout.flush();
    std::FILE* out = standardError ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}
