// The simulation state as hashes: one per entry (the camera, each 3D object,
// each emitter, each 2D object) and one over them all. Exact bit patterns
// through a fixed word hash, so the same steps give the same values on any
// machine; a replay compares them step by step and names the first entry
// that differs.
#pragma once

#include <brasslark/canvas2d.h>
#include <brasslark/scene3d.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace state_checksum {

// A fixed 64-bit hash fed 32- and 64-bit words (floats by their bit
// patterns). Two floats go in as one 64-bit word: a step's checksum is one
// multiply-xorshift chain, and its length is what it costs.
class Hasher {
public:
    void wide(std::uint64_t w)
    {
        h_ = (h_ ^ w) * 0x100000001b3ull;
        h_ ^= h_ >> 29;
    }
    void word(std::uint32_t w) { wide(w); }
    void number(float f) { word(bits(f)); }
    void number(double d);
    void pair(float a, float b) { wide(static_cast<std::uint64_t>(bits(a)) | static_cast<std::uint64_t>(bits(b)) << 32); }
    void flag(bool b) { word(b ? 1u : 0u); }
    void vec(const v3f& v)
    {
        pair(v.x, v.y);
        number(v.z);
    }
    void text(const std::string& s);
    // The final value, mixed so that near inputs give far values.
    std::uint64_t value() const;

    static std::uint32_t bits(float f)
    {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// One entry: its name and the hash of what it holds.
struct Entry {
    std::string name;
    std::uint64_t hash = 0;
};

// The state of one step.
struct Digest {
    std::uint64_t total = 0;
    std::vector<Entry> entries;
};

// Hashes the world and the 2D objects, in a fixed order: "camera", the
// objects in list order, the emitters, then the 2D objects.
Digest digest(const Collections3d::World& world, const Collections2d::Gui& gui);

// The same total without keeping the entries.
std::uint64_t total(const Collections3d::World& world, const Collections2d::Gui& gui);

// The total over entries already hashed: the hash of their names and hashes in order.
std::uint64_t totalOf(const std::vector<Entry>& entries);

} // namespace state_checksum
