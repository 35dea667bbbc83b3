// Makes the examples' media: the frames of a short video, a sound and a
// looping song. Run through scripts/make-assets from the repository root;
// the results are committed under examples/media/.
//
// What the tests of the examples rely on: every video frame shows which frame
// it is as a row of lit segments along its bottom (frame k of N lights the
// first k), the sound is a single high note (1760 Hz) and the song uses only
// notes below 600 Hz, so the two can be told apart in a recording.
#include <SFML/Audio/OutputSoundFile.hpp>
#include <SFML/Graphics/Image.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

// Video: 24 frames of 640 x 360, a ball going once round a circle.
constexpr int kFrames = 24;
constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 360;
constexpr int kSegmentLeft = 20;   // first segment's left edge
constexpr int kSegmentPitch = 25;  // from one segment to the next
constexpr int kSegmentWidth = 21;
constexpr int kSegmentTop = 320;
constexpr int kSegmentHeight = 20;

void fillRect(sf::Image& image, int x0, int y0, int w, int h, sf::Color color)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if (x >= 0 && y >= 0 && x < static_cast<int>(kWidth) && y < static_cast<int>(kHeight))
                image.setPixel(static_cast<unsigned>(x), static_cast<unsigned>(y), color);
}

void fillCircle(sf::Image& image, int cx, int cy, int radius, sf::Color color)
{
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                fillRect(image, x, y, 1, 1, color);
}

// A colour wheel: hue in turns (0..1) at full saturation.
sf::Color hue(double turns)
{
    const double h = 6.0 * (turns - std::floor(turns));
    const int sector = static_cast<int>(h);
    const auto up = static_cast<sf::Uint8>(255 * (h - sector));
    const auto down = static_cast<sf::Uint8>(255 - up);
    switch (sector) {
    case 0: return {255, up, 0};
    case 1: return {down, 255, 0};
    case 2: return {0, 255, up};
    case 3: return {0, down, 255};
    case 4: return {up, 0, 255};
    default: return {255, 0, down};
    }
}

bool writeFrames(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    for (int k = 1; k <= kFrames; ++k) {
        sf::Image image;
        image.create(kWidth, kHeight, sf::Color(30, 30, 50));
        const double turn = static_cast<double>(k - 1) / kFrames;
        const int cx = static_cast<int>(kWidth / 2 + 110 * std::sin(2 * kPi * turn));
        const int cy = static_cast<int>(150 - 110 * std::cos(2 * kPi * turn));
        fillCircle(image, static_cast<int>(kWidth / 2), 150, 6, sf::Color(120, 120, 140));
        fillCircle(image, cx, cy, 32, hue(turn));
        for (int i = 0; i < kFrames; ++i)
            fillRect(image, kSegmentLeft + i * kSegmentPitch, kSegmentTop, kSegmentWidth, kSegmentHeight,
                i < k ? sf::Color(230, 230, 230) : sf::Color(60, 60, 80));
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%02d.png", k);
        if (!image.saveToFile(folder + name))
            return false;
    }
    return true;
}

// Audio: mono, 44.1 kHz.
constexpr unsigned kRate = 44100;

// Adds a note with a soft attack and an exponential decay.
void addNote(std::vector<double>& samples, double start, double length, double frequency, double amplitude)
{
    const auto first = static_cast<std::size_t>(start * kRate);
    const auto count = static_cast<std::size_t>(length * kRate);
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.01);
        const double release = std::min(1.0, (length - t) / 0.02);
        const double envelope = attack * release * std::exp(-3.0 * t / length);
        const double wave = std::sin(2 * kPi * frequency * t) + 0.3 * std::sin(4 * kPi * frequency * t);
        samples[first + i] += amplitude * envelope * wave / 1.3;
    }
}

bool save(const std::vector<double>& samples, const std::string& file)
{
    std::vector<sf::Int16> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = static_cast<sf::Int16>(std::lround(32767 * std::max(-1.0, std::min(1.0, samples[i]))));
    // Written straight to the file: a sound buffer would need an audio device.
    sf::OutputSoundFile out;
    if (!out.openFromFile(file, kRate, 1))
        return false;
    out.write(pcm.data(), pcm.size());
    return true;
}

bool writeSounds(const std::string& folder)
{
    std::filesystem::create_directories(folder);

    std::vector<double> blip(static_cast<std::size_t>(0.15 * kRate));
    addNote(blip, 0, 0.15, 1760, 0.6);

    // Two bars of a slow arpeggio (A3 C4 E4 G4, then F3 A3 C4 E4), 4 s, made
    // to loop: every note has ended before the loop point.
    const double notes[] = {220.00, 261.63, 329.63, 392.00, 174.61, 220.00, 261.63, 329.63};
    std::vector<double> song(static_cast<std::size_t>(4.0 * kRate));
    for (int i = 0; i < 8; ++i)
        addNote(song, 0.5 * i, 0.48, notes[i], 0.4);

    return save(blip, folder + "/blip.wav") && save(song, folder + "/song.ogg");
}

} // namespace

int main()
{
    const bool ok = writeFrames("examples/media/video") && writeSounds("examples/media/sound");
    if (!ok) {
        std::fprintf(stderr, "could not write examples/media/ (run from the repository root)\n");
        return 1;
    }
    std::printf("wrote examples/media/video/frame_01.png .. frame_%02d.png, examples/media/sound/blip.wav, song.ogg\n",
        kFrames);
    return 0;
}
