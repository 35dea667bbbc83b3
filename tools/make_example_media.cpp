// Makes the examples' media: the frames of a short video, a sound, a
// looping song, the outdoor scene's images (grass, a sky cross, a flame,
// a puff of smoke, bark) and the look example's brick normal map. Run through scripts/make-assets from the
// repository root; the results are committed under examples/media/.
//
// What the tests of the examples rely on: every video frame shows which frame
// it is as a row of lit segments along its bottom (frame k of N lights the
// first k), the sound is a single high note (1760 Hz) and the song uses only
// notes below 600 Hz, so the two can be told apart in a recording; the sky
// is blue above the horizon and the grass green.
#include <SFML/Audio/OutputSoundFile.hpp>
#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// ---------------------------------------------------------------------------
// The outdoor scene's images. Noise from a hash of whole coordinates, so the
// images come out the same everywhere; tiles wrap at `period`.

double hashNoise(int x, int y, int seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u
        + static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
}

// Smooth value noise in 0..1 repeating every `period` cells.
double valueNoise(double x, double y, int period, int seed)
{
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    auto at = [&](int i, int j) { return hashNoise(((i % period) + period) % period, ((j % period) + period) % period, seed); };
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Several octaves of it, 0..1.
double fractal(double x, double y, int period, int seed, int octaves)
{
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * valueNoise(x, y, period, seed + o);
        total += weight;
        x *= 2;
        y *= 2;
        period *= 2;
        weight *= 0.5;
    }
    return sum / total;
}

sf::Uint8 byte(double v)
{
    return static_cast<sf::Uint8>(std::lround(255 * std::max(0.0, std::min(1.0, v))));
}

// Grass that tiles: greens broken up by noise and a few darker blades.
sf::Image grass()
{
    constexpr unsigned size = 128;
    sf::Image image;
    image.create(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const double n = fractal(x / 16.0, y / 16.0, 8, 11, 4);
            const double blade = valueNoise(x / 2.0, y / 9.0, 64, 5);
            const double shade = 0.75 + 0.45 * n - (blade > 0.8 ? 0.2 : 0);
            image.setPixel(x, y, sf::Color(byte(0.28 * shade), byte(0.5 * shade), byte(0.16 * shade)));
        }
    return image;
}

// Bark along the image's width: dark brown ridges.
sf::Image bark()
{
    constexpr unsigned size = 64;
    sf::Image image;
    image.create(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const double ridge = 0.6 + 0.4 * std::sin(y * 0.8 + 3 * valueNoise(x / 8.0, y / 8.0, 8, 21));
            const double n = 0.8 + 0.3 * fractal(x / 8.0, y / 4.0, 8, 23, 3);
            image.setPixel(x, y, sf::Color(byte(0.36 * ridge * n), byte(0.24 * ridge * n), byte(0.14 * ridge * n)));
        }
    return image;
}

// The colour of the sky looking along the unit direction (x, y, z).
sf::Color skyColour(double x, double y, double z)
{
    const double horizon[3] = {0.78, 0.84, 0.9}, zenith[3] = {0.22, 0.42, 0.78}, ground[3] = {0.42, 0.47, 0.4};
    double c[3];
    if (y >= 0) {
        const double t = std::pow(y, 0.45);
        for (int i = 0; i < 3; ++i)
            c[i] = horizon[i] + (zenith[i] - horizon[i]) * t;
        // Clouds on a plane high above, thinning towards the horizon.
        if (y > 0.04) {
            const double u = x / y, v = z / y;
            const double n = fractal(u * 1.5 + 40, v * 1.5 + 40, 1 << 20, 31, 5);
            const double cloud = std::max(0.0, (n - 0.5) * 2.5) * std::min(1.0, (y - 0.04) * 6);
            for (int i = 0; i < 3; ++i)
                c[i] += (0.97 - c[i]) * std::min(1.0, cloud);
        }
    } else {
        const double t = std::min(1.0, -y * 3);
        for (int i = 0; i < 3; ++i)
            c[i] = horizon[i] + (ground[i] - horizon[i]) * t;
    }
    // A warm sun low in the front right, with its glow.
    const double sun[3] = {0.55, 0.3, -0.78};
    const double l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    const double facing = (x * sun[0] + y * sun[1] + z * sun[2]) / l;
    const double glow = std::pow(std::max(0.0, facing), 60) * 0.5 + (facing > 0.9993 ? 1.0 : 0.0);
    const double warm[3] = {1.0, 0.92, 0.7};
    for (int i = 0; i < 3; ++i)
        c[i] += (warm[i] - c[i]) * std::min(1.0, glow);
    return sf::Color(byte(c[0]), byte(c[1]), byte(c[2]));
}

// The sky box as one cross of 4 x 3 squares: left, front, right and back
// across the middle row, top above front, bottom below it. Each square is
// the face seen from inside the box as the engine lays it (Collections3d::Sky).
sf::Image skyCross()
{
    constexpr unsigned side = 128;
    struct Face {
        unsigned column, row;
        double origin[3], across[3], up[3];  // the face's corner at u = v = 0, and its edges
    };
    static const Face faces[6] = {
        {0, 1, {-1, -1, 1}, {0, 0, -2}, {0, 2, 0}},    // left
        {1, 1, {-1, -1, -1}, {2, 0, 0}, {0, 2, 0}},    // front
        {2, 1, {1, -1, -1}, {0, 0, 2}, {0, 2, 0}},     // right
        {3, 1, {1, -1, 1}, {-2, 0, 0}, {0, 2, 0}},     // back
        {1, 0, {-1, 1, -1}, {2, 0, 0}, {0, 0, 2}},     // top
        {1, 2, {-1, -1, 1}, {2, 0, 0}, {0, 0, -2}},    // bottom
    };
    sf::Image image;
    image.create(4 * side, 3 * side, sf::Color(0, 0, 0, 0));
    for (const Face& f : faces)
        for (unsigned py = 0; py < side; ++py)
            for (unsigned px = 0; px < side; ++px) {
                const double u = (px + 0.5) / side, v = 1 - (py + 0.5) / side;  // v runs up the image
                double d[3];
                for (int i = 0; i < 3; ++i)
                    d[i] = f.origin[i] + u * f.across[i] + v * f.up[i];
                const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                image.setPixel(f.column * side + px, f.row * side + py, skyColour(d[0] / l, d[1] / l, d[2] / l));
            }
    return image;
}

// A soft round sprite: white at the centre fading out, with an uneven edge
// for smoke.
sf::Image puff(bool smoke)
{
    constexpr unsigned size = 64;
    sf::Image image;
    image.create(size, size);
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
            double r = std::sqrt(dx * dx + dy * dy);
            if (smoke)
                r *= 0.75 + 0.5 * fractal(x / 8.0, y / 8.0, 8, 41, 3);
            const double a = std::pow(std::max(0.0, 1 - r), smoke ? 1.2 : 1.8);
            const double tone = smoke ? 0.85 + 0.15 * fractal(x / 6.0, y / 6.0, 8, 43, 2) : 1.0;
            image.setPixel(x, y, smoke ? sf::Color(byte(tone), byte(tone), byte(tone), byte(a))
                                       : sf::Color(255, byte(0.85 + 0.15 * (1 - r)), byte(0.55 + 0.45 * (1 - r)), byte(a)));
        }
    return image;
}

bool writeOutdoor(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    return grass().saveToFile(folder + "/grass.png") && bark().saveToFile(folder + "/bark.png")
        && skyCross().saveToFile(folder + "/sky.png") && puff(false).saveToFile(folder + "/flame.png")
        && puff(true).saveToFile(folder + "/smoke.png");
}

// ---------------------------------------------------------------------------
// The look example's wall: a normal map of bricks in running bond, 256 x 256
// and tiling, four courses of two bricks, the mortar sunk between bevelled
// edges and the faces a little uneven.

constexpr int kBrickTile = 256;

// Height at a pixel of the tile (any whole numbers: it wraps), 0 deep in the
// mortar to about 1 on a brick's face.
double brickHeight(int x, int y)
{
    constexpr int courseHeight = kBrickTile / 4, brickWidth = kBrickTile / 2, mortar = 3, bevel = 5;
    x = (x % kBrickTile + kBrickTile) % kBrickTile;
    y = (y % kBrickTile + kBrickTile) % kBrickTile;
    const int course = y / courseHeight;
    const int along = (x + (course % 2) * brickWidth / 2) % brickWidth, across = y % courseHeight;
    const int edge = std::min(std::min(along, brickWidth - 1 - along), std::min(across, courseHeight - 1 - across));
    const double rough = fractal(x / 8.0, y / 8.0, kBrickTile / 8, 51, 3);
    if (edge < mortar)
        return 0.08 * rough;
    const double t = std::min(1.0, (edge - mortar + 0.5) / bevel);
    return t * (2 - t) * (0.9 + 0.1 * rough);
}

// Tangent-space normals as GL samples the image: x along its width, y up
// it (the engine flips images so that their bottom row is t = 0), z out of
// the wall; each stored as 0.5 + 0.5 * component.
sf::Image brickNormals()
{
    constexpr double depth = 4;  // pixels from the mortar up to a brick's face
    sf::Image image;
    image.create(kBrickTile, kBrickTile);
    for (int y = 0; y < kBrickTile; ++y)
        for (int x = 0; x < kBrickTile; ++x) {
            const double acrossX = (brickHeight(x + 1, y) - brickHeight(x - 1, y)) * depth / 2;
            const double downY = (brickHeight(x, y + 1) - brickHeight(x, y - 1)) * depth / 2;
            const double nx = -acrossX, ny = downY, nz = 1;
            const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
            image.setPixel(static_cast<unsigned>(x), static_cast<unsigned>(y),
                sf::Color(byte(0.5 + 0.5 * nx / l), byte(0.5 + 0.5 * ny / l), byte(0.5 + 0.5 * nz / l)));
        }
    return image;
}

bool writeLook(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    return brickNormals().saveToFile(folder + "/bricks_normal.png");
}

} // namespace

int main()
{
    const bool ok = writeFrames("examples/media/video") && writeSounds("examples/media/sound")
        && writeOutdoor("examples/media/outdoor") && writeLook("examples/media/look");
    if (!ok) {
        std::fprintf(stderr, "could not write examples/media/ (run from the repository root)\n");
        return 1;
    }
    std::printf("wrote examples/media/video/frame_01.png .. frame_%02d.png, examples/media/sound/blip.wav, song.ogg,"
                " examples/media/outdoor/grass.png, bark.png, sky.png, flame.png, smoke.png,"
                " examples/media/look/bricks_normal.png\n",
        kFrames);
    return 0;
}
