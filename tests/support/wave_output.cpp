/*
 * Steers OpenAL Soft by a configuration file and environment variables, and turns the wave file it
 * writes into numbers a test can compare. Both set-up functions write the same alsoft.conf, so
 * within one folder the later call wins. readRecording() walks the file's chunks and decodes the
 * samples to floats, and toneAmplitude() measures one frequency in such a list of samples.
 */
#include "tests/support/wave_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wave {

void useWaveOutput(const std::filesystem::path& configDir, const std::filesystem::path& output)
{
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the variable below names it.
    std::ofstream(configDir / "alsoft.conf") << "[general]\n"
                                                "drivers = wave\n"
                                                "channels = stereo\n"
                                                "sample-type = float32\n"
                                                "frequency = 44100\n"
                                                "hrtf = false\n"
                                                "dither = false\n"
                                                "[wave]\n"
                                                "file = "
                                             << output.string() << "\n";
    setenv("ALSOFT_CONF", (configDir / "alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
}

void useMissingAlsaDevice(const std::filesystem::path& configDir)
{
    std::ofstream(configDir / "alsoft.conf") << "[general]\n"
                                                "drivers = alsa\n"
                                                "[alsa]\n"
                                                "device = brasslark-no-such-device\n";
    setenv("ALSOFT_CONF", (configDir / "alsoft.conf").c_str(), 1);
    setenv("ALSOFT_DRIVERS", "alsa", 1);
}

namespace {

// Little-endian, highest byte first into v: 44 AC 00 00 gives 0xAC44, 44100. Nothing is
// bounds-checked, so callers must keep at + bytes inside b.
uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + std::size_t(i)];
    return v;
}

} // namespace

Recording readRecording(const std::filesystem::path& file)
{
    Recording r;
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF"
        || std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        r.error = "not a RIFF/WAVE file (" + std::to_string(b.size()) + " bytes)";
        return r;
    }
    uint32_t format = 0, channels = 0, bits = 0, rate = 0;
    std::size_t dataAt = 0, dataSize = 0;
    // A whole 8-byte header must be left, which also keeps the subtraction for size from wrapping.
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + long(at), b.begin() + long(at) + 4);
        // Sizes are only filled in when the device closes; trust the file's length over them.
        const std::size_t size = std::min<std::size_t>(le(b, at + 4, 4), b.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            format = le(b, at + 8, 2);
            channels = le(b, at + 10, 2);
            rate = le(b, at + 12, 4);
            bits = le(b, at + 22, 2);
            if (format == 0xFFFE && size >= 26)
                format = le(b, at + 32, 2);  // extensible: the sub-format's tag
        } else if (id == "data") {
            dataAt = at + 8;
            dataSize = size;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    if (channels == 0 || dataAt == 0) {
        r.error = "no fmt or data chunk";
        return r;
    }
    // Fewer than 8 bits makes this 0, but the loop then runs at once and returns the format error
    // before the division by bytes below.
    const std::size_t bytes = bits / 8;
    r.rate = rate;
    for (std::size_t at = dataAt, n = 0; at + bytes <= dataAt + dataSize; at += bytes, ++n) {
        float v;
        if (format == 3 && bits == 32) {
            const uint32_t raw = le(b, at, 4);
            std::memcpy(&v, &raw, 4);
        } else if (format == 1 && bits == 16) {
            v = float(int16_t(le(b, at, 2))) / 32768.f;
        } else if (format == 1 && bits == 32) {
            v = float(int32_t(le(b, at, 4))) / 2147483648.f;
        } else {
            r.error = "unexpected sample format " + std::to_string(format) + "/" + std::to_string(bits);
            return r;
        }
        // The peak covers all channels; only the first of each frame goes into left.
        r.peak = std::max(r.peak, std::fabs(v));
        if (n % channels == 0)
            r.left.push_back(v);
    }
    r.frames = dataSize / bytes / channels;
    return r;
}

float toneAmplitude(const std::vector<float>& samples, std::size_t first, std::size_t count, unsigned rate,
    double frequency)
{
    const double pi = 3.141592653589793;
    // The recurrence keeps just two past values, so no full transform is needed.
    const double coefficient = 2 * std::cos(2 * pi * frequency / rate);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * pi * double(i) / double(count));
        windowSum += hann;
        const double s = samples[first + i] * hann + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Nothing was weighed: count is 0 or 1 (the window starts at 0), or first lies past the end.
    if (windowSum == 0)
        return 0;
    // Rounding can take this just below zero, hence the max. A sine of amplitude A gives a
    // magnitude near A * windowSum / 2, which the return undoes.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return static_cast<float>(2 * std::sqrt(std::max(0.0, power)) / windowSum);
}

} // namespace wave
