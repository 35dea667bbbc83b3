// What the media tests share: images and tones written to files, the video
// tests' frame colours and window size, lines of what was said, and OpenAL
// Soft pointed at no sound device.
#pragma once

#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_output.h"

#include <SFML/Audio.hpp>
#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>
#include <gtest/gtest.h>

#include <AL/alc.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace media_files {

inline void writeImage(const std::string& file, unsigned width, unsigned height, sf::Color color)
{
    if (fs::path(file).has_parent_path())
        fs::create_directories(fs::path(file).parent_path());
    sf::Image image;
    image.create(width, height, color);
    ASSERT_TRUE(image.saveToFile(file)) << file;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

const sf::Color kFrame1(255, 0, 0);    // red
const sf::Color kFrame3(255, 255, 0);  // yellow
const sf::Color kFrame4(0, 255, 255);  // cyan
const sf::Color kLayer2d(0, 255, 0);   // green, left half of the window
const sf::Color kLayer3d(0, 0, 255);   // blue clear colour, seen on the right half
constexpr unsigned kFrameWidth = 20, kFrameHeight = 10;
constexpr int kWidth = 200, kHeight = 150;

constexpr float kToneAmplitude = 0.5f;

// 440 Hz, mono, 44.1 kHz, saved in the format the extension names.
inline bool writeTone(const std::string& file, float seconds)
{
    std::vector<sf::Int16> samples(std::size_t(44100 * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<sf::Int16>(32767 * kToneAmplitude * std::sin(2 * 3.14159265358979 * 440 * double(i) / 44100));
    sf::SoundBuffer buffer;
    return buffer.loadFromSamples(samples.data(), samples.size(), 1, 44100) && buffer.saveToFile(file);
}

// OpenAL Soft is pointed at an output driver that does not exist, as on a
// machine without a sound card or sound server. The device is looked for
// once per process, and each case runs in a process of its own.
inline void withoutSoundDevice()
{
    setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
}

} // namespace media_files
