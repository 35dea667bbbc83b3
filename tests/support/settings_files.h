// What the settings tests share: a fresh working directory per test, a
// file's bytes, and settings records built and printed in one line.
#pragma once

#include <brasslark/engine.h>

#include <gtest/gtest.h>
#include "tests/support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace settings_files {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a test inside a fresh temporary working directory.
class InTempDir : public ::testing::Test {
protected:
    TempFolder folder{"settings", TempFolder::WorkIn};
};

inline Configs makeConfigs(int32_t width, int32_t height, bool fullscreen, bool showFPS, int32_t spare)
{
    Configs c;
    c.width = width;
    c.height = height;
    c.fullscreen = fullscreen;
    c.showFPS = showFPS;
    c.spare = spare;
    return c;
}

inline std::string describe(const Configs& c)
{
    return std::to_string(c.width) + " " + std::to_string(c.height) + " " + std::to_string(c.fullscreen) + " "
        + std::to_string(c.showFPS) + " " + std::to_string(c.spare);
}

} // namespace settings_files
