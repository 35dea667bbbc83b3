// The engine's videos and sounds at the end of the program: whatever its
// static managers hold when the program leaves is released after the window
// has gone, with or without a sound device.
#include <brasslark/engine.h>
#include <brasslark/media.h>

#include "tests/support/temp_folder.h"
#include "tests/support/wave_output.h"
#include "tests/engine/media_files.h"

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
namespace {

using wave::useWaveOutput;

// Fills the engine's static video and audio managers with live textures,
// buffers, a playing sound and a playing song, then leaves the program the
// way the game does: the statics go in reverse order of construction, the
// window first, then the videos' textures, then songs, buffers and sounds.
[[noreturn]] void fillTheManagersAndExit()
{
    auto folder = std::make_unique<TempFolder>("exit", TempFolder::WorkIn);
    const fs::path dir = folder->path();
    useWaveOutput(dir, dir / "output.wav");

    writeImage("clips/frame_001.png", kFrameWidth, kFrameHeight, kFrame1);
    Engine::window.create(sf::VideoMode(kWidth, kHeight, 32), "Brasslark media exit");
    FramePack pack;
    pack.name = "clip";
    pack.path = "clips";
    pack.pattern = "frame_%03d.png";
    pack.frameList = {1, 1};
    Engine::video.addPack(pack);
    if (!Engine::video.play("clip", "intro"))
        std::_Exit(3);
    Engine::display();

    if (!writeTone("tone.wav", 0.5f) || !Engine::audio.playSound("tone.wav")
        || !Engine::audio.openSong("song", "tone.wav", true) || !Engine::audio.playSong("song"))
        std::_Exit(4);

    // An open stream keeps its file; the folder can go now (std::exit
    // runs no destructors of this frame).
    folder.reset();
    std::exit(0);
}

TEST(MediaAtExit, TexturesAndSoundsAreReleasedAfterTheWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fillTheManagersAndExit(), ::testing::ExitedWithCode(0), "");
}

// A sound object made without a device writes to SFML's error stream
// whenever it is touched, destroyed too. Left in the engine's audio, it is
// destroyed at exit, after main, when nothing of SFML's that it reports
// through may be gone yet.
[[noreturn]] void leaveSoundsWithoutADeviceToTheExit()
{
    withoutSoundDevice();
    Engine::audio.buffers.push_back(std::make_unique<sf::SoundBuffer>());
    Engine::audio.sounds.push_back(std::make_unique<sf::Sound>(*Engine::audio.buffers.back()));
    Engine::audio.songs["theme"].music = std::make_unique<sf::Music>();
    std::exit(0);
}

TEST(NoSoundDevice, SoundObjectsLeftToTheExitAreReleasedSafely)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(leaveSoundsWithoutADeviceToTheExit(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace media_files
