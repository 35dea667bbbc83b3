/*
 * Turns values into text, puts them into a message's pattern, and records which messages have been
 * said.
 */
#include "messages.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace messages {

namespace detail {

std::string piece(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string fill(const char* text, const std::string* values, std::size_t count)
{
    std::string line;
    std::size_t next = 0;
    for (const char* c = text; *c; ++c) {
        // Once the values run out, a pair is copied as it stands: "{} x {}" with the one value 3
        // gives "3 x {}".
        if (c[0] == '{' && c[1] == '}' && next < count) {
            line += values[next++];
            ++c;
        } else {
            line += *c;
        }
    }
    return line;
}

} // namespace detail

bool firstTime(const Message& message)
{
    // Never destroyed: a message may be said while statics are destroyed.
    static std::mutex& lock = *new std::mutex;
    // Keyed by address, not by text or values.
    static std::set<const Message*>& said = *new std::set<const Message*>;
    std::lock_guard<std::mutex> hold(lock);
    return said.insert(&message).second;
}

} // namespace messages
