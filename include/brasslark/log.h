/// \file
/// The engine's one message log: every line the engine writes goes through
/// Log, with a level, and a game can take the lines over (route them to a
/// file, filter them, silence them). Without a handler each line goes to the
/// console as it always has: standard output or standard error, as the
/// line says.
#pragma once

#include <functional>
#include <string>

/// How much a message matters.
enum class LogLevel {
    Error,     ///< something failed: a file not read, input refused
    Warning,   ///< something was done other than asked: a value clamped, time dropped
    Info,      ///< progress: a file loaded
};

/// One line the engine writes.
struct LogMessage {
    /// How much it matters.
    LogLevel level = LogLevel::Info;
    /// The line, without its newline.
    std::string text;
    /// Where the console gets it without a handler: standard error, or
    /// standard output.
    bool standardError = false;
};

/// The log every engine message goes through.
class Log {
public:
    /// What takes the messages over from the console.
    using Handler = std::function<void(const LogMessage&)>;

    /// Sends every later message to `handler` instead of the console; an
    /// empty handler gives them back to the console.
    static void setHandler(Handler handler);
    /// Messages less important than this are dropped before the handler or
    /// the console sees them: Info (the default) lets everything through,
    /// Warning drops progress lines, Error keeps only failures.
    static void setLevel(LogLevel least);
    /// The least important level let through.
    static LogLevel level();
    /// Drops every message from now on (a handler that does nothing).
    static void silence();

    /// Writes one line through the log (the engine's own messages come this
    /// way; a game may write its own too).
    static void write(LogLevel level, const std::string& text, bool standardError);
    /// An error, to standard error by default.
    static void error(const std::string& text) { write(LogLevel::Error, text, true); }
    /// A warning, to standard error by default.
    static void warning(const std::string& text) { write(LogLevel::Warning, text, true); }
    /// A progress line, to standard output by default.
    static void info(const std::string& text) { write(LogLevel::Info, text, false); }
};
