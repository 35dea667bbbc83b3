// Hearing what a program plays: OpenAL Soft is pointed at its wave-file
// writer instead of a sound card, and the file it wrote is read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace wave {

/// Makes OpenAL Soft, in this process and the programs it starts, write
/// everything played to `output` (stereo, float, 44.1 kHz). It reads its
/// configuration once, when the first device opens, so this must run before
/// any audio object exists.
void useWaveOutput(const std::filesystem::path& configDir, const std::filesystem::path& output);

/// Makes OpenAL Soft, in this process and the programs it starts, look for
/// its output through ALSA under a device name ALSA does not know: the
/// look-up fails as on a machine without a sound card, and both libraries
/// write their account of it on standard error as they do there. Like
/// useWaveOutput(), before any audio object exists.
void useMissingAlsaDevice(const std::filesystem::path& configDir);

/// What the output device wrote during one session.
struct Recording {
    std::string error;          ///< empty when the file could be read
    std::size_t frames = 0;
    unsigned rate = 0;          ///< frames per second
    float peak = 0;             ///< largest sample magnitude, full scale = 1
    std::vector<float> left;    ///< the first channel, frame by frame
};

Recording readRecording(const std::filesystem::path& file);

/// Amplitude of the `frequency` component of samples [first, first + count)
/// (Hann window, Goertzel); a full-scale sine of that frequency gives about 1.
float toneAmplitude(const std::vector<float>& samples, std::size_t first, std::size_t count, unsigned rate,
    double frequency);

} // namespace wave
