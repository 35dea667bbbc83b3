// Collects the lines the engine says through the log while it lives, for
// tests that check what was said and how often.
#pragma once

#include <brasslark/log.h>

#include <string>
#include <vector>

class Said {
public:
    Said()
    {
        Log::setHandler([this](const LogMessage& m) { lines.push_back(m.text); });
    }
    ~Said() { Log::setHandler(nullptr); }
    Said(const Said&) = delete;
    Said& operator=(const Said&) = delete;

    /// Lines that hold `part`.
    int count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(part) != std::string::npos;
        return n;
    }
    /// Every line, one after the other, for a failure's message.
    std::string all() const
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }

    std::vector<std::string> lines;
};
