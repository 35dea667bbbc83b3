// The replay file: what reached a game from outside, poll by poll, with the
// state's hashes after each step, framed so that a reader can tell a whole
// file from a damaged or foreign one before anything is replayed.
//
// Layout (little-endian): the header "BLREPLAY", a u32 version, the engine
// seed (u32) and the step period in milliseconds (u32); then records, each
// a kind byte, a u32 payload length and the payload: one Poll per
// pollEvents() call, one Final with the state when the recording stopped,
// and last the End (the number of records before it and a 64-bit hash of
// every byte before it). Poll payloads use variable-length integers; the
// cursor is written only when it moved, a gamepad only when its state
// changed, the entries' names only when the list changed.
#pragma once

#include <SFML/Window/Event.hpp>
#include <SFML/System/Vector2.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replay_file {

inline constexpr char kMagic[8] = {'B', 'L', 'R', 'E', 'P', 'L', 'A', 'Y'};
inline constexpr std::uint32_t kVersion = 1;

// One gamepad as the engine reads it: connection, buttons held (bit per
// button), raw axis positions.
struct PadState {
    std::uint8_t pad = 0;
    bool connected = false;
    std::uint32_t held = 0;
    std::array<float, 8> axes{};
    bool operator==(const PadState& o) const { return pad == o.pad && connected == o.connected && held == o.held && axes == o.axes; }
    bool operator!=(const PadState& o) const { return !(*this == o); }
};

// One answer the game got from a live query between two polls.
enum class QueryKind : std::uint8_t { Key = 0, Mouse = 1 };
struct Query {
    QueryKind kind = QueryKind::Key;
    std::int32_t a = 0;  // Key: the key code; Mouse: x
    std::int32_t b = 0;  // Key: the answer (0 or 1); Mouse: y
    bool operator==(const Query& o) const { return kind == o.kind && a == o.a && b == o.b; }
};

// The entries' names, shared by the checks of every step until they change
// (a file names them once for all those steps).
using Names = std::shared_ptr<const std::vector<std::string>>;

// The state after a step: the total hash, and a 32-bit hash per entry with the entries' names.
struct Check {
    std::uint64_t step = 0;
    std::uint64_t total = 0;
    Names names;  // as many as hashes; none when there are no entries
    std::vector<std::uint32_t> hashes;
    // The name of entry `i` ("" past the end).
    const std::string& name(std::size_t i) const;
};

// One pollEvents() call: the state when it began, what it took, and the
// answers of the live queries until the next poll.
struct Poll {
    Check check;
    std::vector<sf::Event> events;
    sf::Vector2i cursor;          // where the cursor was sampled (the last one when it did not move)
    std::vector<PadState> pads;   // gamepads whose state changed at this poll
    std::vector<Query> queries;
};

struct Recording {
    std::uint32_t seed = 0;
    std::uint32_t stepMilliseconds = 0;
    std::vector<Poll> polls;
    std::optional<Check> final;
};

// Whether two events are the same, field by field as the file keeps them.
bool sameEvent(const sf::Event& a, const sf::Event& b);

// Writes a recording as it happens. Bytes are gathered and written in
// blocks; finish() adds the Final and End records and closes the file.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the file; an empty string, or why it cannot (existing file
    // without `replace`, or the system's reason).
    std::string open(const std::string& path, bool replace, std::uint32_t seed, std::uint32_t stepMilliseconds);
    // Into a string instead of a file (tests, the benchmark).
    void openInMemory(std::uint32_t seed, std::uint32_t stepMilliseconds);
    void poll(const Poll& poll);
    // Ends the recording; false when writing failed at some point.
    bool finish(const std::optional<Check>& final);
    bool isOpen() const { return open_; }
    // What an in-memory writer holds.
    const std::string& bytes() const { return memory_; }

private:
    void header(std::uint32_t seed, std::uint32_t stepMilliseconds);
    void record(std::uint8_t kind, const std::string& payload);
    void check(std::string& out, const Check& check);
    void flushBlock();

    std::FILE* file_ = nullptr;
    bool open_ = false;
    bool failed_ = false;
    std::string memory_;       // bytes not yet written (all of them in memory)
    std::string payload_;      // reused for each record
    std::uint64_t hash_ = 0;
    std::uint64_t records_ = 0;
    std::vector<std::string> names_;  // the last names written
    sf::Vector2i cursor_;
    std::array<PadState, 8> pads_{};
};

// Reads a whole recording; none, with the reason in `why`, when the bytes
// are not a whole, undamaged recording of this version.
std::optional<Recording> read(const std::string& bytes, std::string& why);
// Reads the file at `path` as read() does.
std::optional<Recording> readFile(const std::string& path, std::string& why);

// The content hash the End record carries (FNV-1a over the bytes, 64-bit), continued from `h`.
std::uint64_t contentHash(const char* data, std::size_t size, std::uint64_t h = 0xcbf29ce484222325ull);

} // namespace replay_file
