/*
 * Writes a recording of polled input and state checks as a compact binary stream and reads it back
 * with strict validation. Writer emits a header, then length-framed records, then an end marker
 * holding the record count and a running hash; read walks the same frames in the same order and
 * gives up with a reason at the first mismatch. The put functions and the In class are mirror
 * images, so a change to one side's layout needs the same change on the other. Names and the
 * cursor are stored only when they change, so both sides carry the previous values from record to
 * record. A recording counts as complete only once finish has written the end marker.
 */
#include "engine/replay_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace replay_file {

namespace {

// Every record starts with one of these kinds and a 32-bit payload length, the five bytes of
// kRecordHead. They are stored values, so renumbering them would make existing recordings
// unreadable.
enum Kind : std::uint8_t { kPoll = 1, kFinal = 2, kEnd = 3 };
// The signature followed by version, seed and step length, each a 32-bit number.
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kRecordHead = 5;
// Two 64-bit numbers: the record count and the content hash.
constexpr std::size_t kEndPayload = 16;
constexpr std::size_t kBlock = 1 << 16;
// Above any real file: a recording of hours of play stays far below it.
constexpr std::size_t kLargest = std::size_t{1} << 31;

// Which optional parts follow in a poll record. readPoll refuses flags above 15, so a new bit
// needs that limit raised too.
enum Flags : std::uint8_t { kCursor = 1, kEvents = 2, kPads = 4, kQueries = 8 };

// --- writing ---------------------------------------------------------------

void putU32(std::string& out, std::uint32_t v)
{
    // Lowest byte first, whatever the byte order of the machine, so files can move between
    // machines.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Seven bits per byte, lowest group first, with the top bit set on all but the last byte. 300
// becomes AC 02: the low seven bits are 2C with 80 added, and 300 >> 7 is 2. Small values take one
// byte.
void putVar(std::string& out, std::uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void putSigned(std::string& out, std::int64_t v)
{
    // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
    // become 0, 1, 2, 3. Without it, -1 would take ten bytes.
    putVar(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

void putFloat(std::string& out, float f)
{
    std::uint32_t bits;
    // The bit pattern is stored, not a rounded decimal, so a replayed value is exactly the
    // recorded one.
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

// sf::Event holds a union, so only the fields belonging to the type are written; the others have
// no meaning for it. readEvent must take the same fields in the same order and width.
void putEvent(std::string& out, const sf::Event& e)
{
    out.push_back(static_cast<char>(e.type));
    switch (e.type) {
    case sf::Event::Resized:
        putVar(out, e.size.width);
        putVar(out, e.size.height);
        break;
    case sf::Event::TextEntered: putVar(out, e.text.unicode); break;
    case sf::Event::KeyPressed:
    case sf::Event::KeyReleased:
        // Signed because sf::Keyboard::Unknown is -1.
        putSigned(out, e.key.code);
        out.push_back(static_cast<char>((e.key.alt ? 1 : 0) | (e.key.control ? 2 : 0) | (e.key.shift ? 4 : 0)
            | (e.key.system ? 8 : 0)));
        break;
    case sf::Event::MouseWheelMoved:
        putSigned(out, e.mouseWheel.delta);
        putSigned(out, e.mouseWheel.x);
        putSigned(out, e.mouseWheel.y);
        break;
    case sf::Event::MouseWheelScrolled:
        out.push_back(static_cast<char>(e.mouseWheelScroll.wheel));
        putFloat(out, e.mouseWheelScroll.delta);
        putSigned(out, e.mouseWheelScroll.x);
        putSigned(out, e.mouseWheelScroll.y);
        break;
    case sf::Event::MouseButtonPressed:
    case sf::Event::MouseButtonReleased:
        out.push_back(static_cast<char>(e.mouseButton.button));
        putSigned(out, e.mouseButton.x);
        putSigned(out, e.mouseButton.y);
        break;
    case sf::Event::MouseMoved:
        putSigned(out, e.mouseMove.x);
        putSigned(out, e.mouseMove.y);
        break;
    case sf::Event::JoystickButtonPressed:
    case sf::Event::JoystickButtonReleased:
        putVar(out, e.joystickButton.joystickId);
        putVar(out, e.joystickButton.button);
        break;
    case sf::Event::JoystickMoved:
        putVar(out, e.joystickMove.joystickId);
        out.push_back(static_cast<char>(e.joystickMove.axis));
        putFloat(out, e.joystickMove.position);
        break;
    case sf::Event::JoystickConnected:
    case sf::Event::JoystickDisconnected: putVar(out, e.joystickConnect.joystickId); break;
    case sf::Event::TouchBegan:
    case sf::Event::TouchMoved:
    case sf::Event::TouchEnded:
        putVar(out, e.touch.finger);
        putSigned(out, e.touch.x);
        putSigned(out, e.touch.y);
        break;
    case sf::Event::SensorChanged:
        out.push_back(static_cast<char>(e.sensor.type));
        putFloat(out, e.sensor.x);
        putFloat(out, e.sensor.y);
        putFloat(out, e.sensor.z);
        break;
    // Types without data, such as Closed or the focus events, are just the type byte.
    default: break;
    }
}

// --- reading ---------------------------------------------------------------

// Reads from a span of bytes; the first failure sticks and reads give 0 after it.
class In {
public:
    In(const char* data, std::size_t size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    bool done() const { return p_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    void fail() { ok_ = false; }

    std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return static_cast<std::uint8_t>(*p_++);
    }
    std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        std::uint32_t v = 0;
        // The inner cast to an unsigned byte comes first because char may be signed; a byte such
        // as FF would otherwise spread ones over the higher bits.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(*p_++)) << (8 * i);
        return v;
    }
    std::uint64_t u64()
    {
        // Two separate statements fix the order of the reads. Within a single expression the
        // compiler could read the high half first.
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }
    // Undoes putVar. A byte without the top bit ends the number, and running out of bytes fails
    // the reader.
    std::uint64_t var()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = u8();
            if (!ok_)
                return 0;
            // The tenth byte has room for bit 63 only. Anything above 1 would either overflow 64
            // bits or ask for an eleventh byte.
            if (shift == 63 && b > 1) {
                ok_ = false;
                return 0;
            }
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok_ = false;
        return 0;
    }
    std::int64_t signedVar()
    {
        const std::uint64_t z = var();
        // The second term is 0 for an even z and all ones for an odd one, worked out in unsigned
        // arithmetic. z = 3 gives 1 with its bits flipped, which is -2.
        return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    // A signed value that must fit an int.
    int integer()
    {
        const std::int64_t v = signedVar();
        if (v < INT32_MIN || v > INT32_MAX) {
            ok_ = false;
            return 0;
        }
        return static_cast<int>(v);
    }
    unsigned unsignedInt()
    {
        const std::uint64_t v = var();
        if (v > UINT32_MAX) {
            ok_ = false;
            return 0;
        }
        return static_cast<unsigned>(v);
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // A count of items each taking at least `each` bytes: more than the bytes left is damage.
    std::size_t count(std::size_t each)
    {
        const std::uint64_t n = var();
        // Dividing what is left avoids the overflow that n * each could have. It also caps the
        // memory a damaged count can ask for, since callers resize or reserve by this number.
        if (!ok_ || n > left() / each) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
    std::string text()
    {
        const std::size_t n = count(1);
        if (!ok_)
            return {};
        std::string s(p_, n);
        p_ += n;
        return s;
    }

private:
    // Bounds check behind the fixed-size reads. It takes nothing when too few bytes are left, and
    // a reader that has failed once refuses from then on, so callers can read several fields and
    // test ok once.
    bool need(std::size_t n)
    {
        if (!ok_ || left() < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

bool readEvent(In& in, sf::Event& e)
{
    const std::uint8_t type = in.u8();
    // The type is tested before the cast below, so e.type holds a value within SFML's enumeration.
    if (!in.ok() || type >= sf::Event::Count)
        return false;
    // Clears the whole union, so bytes the type does not use are zero instead of left over from
    // before.
    std::memset(&e, 0, sizeof e);
    e.type = static_cast<sf::Event::EventType>(type);
    switch (e.type) {
    case sf::Event::Resized:
        e.size.width = in.unsignedInt();
        e.size.height = in.unsignedInt();
        break;
    case sf::Event::TextEntered: e.text.unicode = in.unsignedInt(); break;
    case sf::Event::KeyPressed:
    case sf::Event::KeyReleased: {
        const int code = in.integer();
        if (code < sf::Keyboard::Unknown || code >= sf::Keyboard::KeyCount)
            return false;
        e.key.code = static_cast<sf::Keyboard::Key>(code);
        const std::uint8_t mods = in.u8();
        // putEvent uses four modifier bits; any higher bit means damage.
        if (mods > 15)
            return false;
        e.key.alt = mods & 1;
        e.key.control = mods & 2;
        e.key.shift = mods & 4;
        e.key.system = mods & 8;
        break;
    }
    case sf::Event::MouseWheelMoved:
        e.mouseWheel.delta = in.integer();
        e.mouseWheel.x = in.integer();
        e.mouseWheel.y = in.integer();
        break;
    case sf::Event::MouseWheelScrolled: {
        const std::uint8_t wheel = in.u8();
        if (wheel > sf::Mouse::HorizontalWheel)
            return false;
        e.mouseWheelScroll.wheel = static_cast<sf::Mouse::Wheel>(wheel);
        e.mouseWheelScroll.delta = in.f32();
        e.mouseWheelScroll.x = in.integer();
        e.mouseWheelScroll.y = in.integer();
        break;
    }
    case sf::Event::MouseButtonPressed:
    case sf::Event::MouseButtonReleased: {
        const std::uint8_t button = in.u8();
        if (button >= sf::Mouse::ButtonCount)
            return false;
        e.mouseButton.button = static_cast<sf::Mouse::Button>(button);
        e.mouseButton.x = in.integer();
        e.mouseButton.y = in.integer();
        break;
    }
    case sf::Event::MouseMoved:
        e.mouseMove.x = in.integer();
        e.mouseMove.y = in.integer();
        break;
    case sf::Event::JoystickButtonPressed:
    case sf::Event::JoystickButtonReleased:
        e.joystickButton.joystickId = in.unsignedInt();
        e.joystickButton.button = in.unsignedInt();
        break;
    case sf::Event::JoystickMoved: {
        e.joystickMove.joystickId = in.unsignedInt();
        const std::uint8_t axis = in.u8();
        if (axis >= sf::Joystick::AxisCount)
            return false;
        e.joystickMove.axis = static_cast<sf::Joystick::Axis>(axis);
        e.joystickMove.position = in.f32();
        break;
    }
    case sf::Event::JoystickConnected:
    case sf::Event::JoystickDisconnected: e.joystickConnect.joystickId = in.unsignedInt(); break;
    case sf::Event::TouchBegan:
    case sf::Event::TouchMoved:
    case sf::Event::TouchEnded:
        e.touch.finger = in.unsignedInt();
        e.touch.x = in.integer();
        e.touch.y = in.integer();
        break;
    case sf::Event::SensorChanged: {
        const std::uint8_t sensor = in.u8();
        if (sensor >= sf::Sensor::Count)
            return false;
        e.sensor.type = static_cast<sf::Sensor::Type>(sensor);
        e.sensor.x = in.f32();
        e.sensor.y = in.f32();
        e.sensor.z = in.f32();
        break;
    }
    default: break;
    }
    // Number reads that ran short gave 0 above and are caught here, which is why the cases don't
    // test each one.
    return in.ok();
}

// Reads one state check: step, total, a count, and then that many hashes, with the names before
// them only when they differ from the previous check. Polls with unchanged names share one list
// through the pointer.
bool readCheck(In& in, Check& check, const Names& previous)
{
    check.step = in.var();
    check.total = in.u64();
    // Each item has at least its four-byte hash, which bounds n even when no names are stored.
    const std::size_t n = in.count(4);
    const std::uint8_t withNames = in.u8();
    if (!in.ok() || withNames > 1)
        return false;
    if (withNames) {
        auto names = std::make_shared<std::vector<std::string>>();
        names->reserve(n);
        for (std::size_t i = 0; i < n && in.ok(); ++i)
            names->push_back(in.text());
        check.names = std::move(names);
    } else {
        // Reusing the earlier names works only if there is one for each hash. With no earlier list
        // the count must be 0.
        if ((previous ? previous->size() : 0) != n)
            return false;
        check.names = previous;
    }
    check.hashes.reserve(n);
    for (std::size_t i = 0; i < n && in.ok(); ++i)
        check.hashes.push_back(in.u32());
    return in.ok();
}

bool readPoll(In& in, Poll& poll, const Names& names, sf::Vector2i& cursor)
{
    if (!readCheck(in, poll.check, names))
        return false;
    const std::uint8_t flags = in.u8();
    if (!in.ok() || flags > 15)
        return false;
    // Without the flag the cursor has not moved since the last poll. The caller's variable carries
    // the position along, and it is copied into each poll so that a poll can be used by itself.
    if (flags & kCursor) {
        cursor.x = in.integer();
        cursor.y = in.integer();
    }
    poll.cursor = cursor;
    if (flags & kEvents) {
        const std::size_t n = in.count(1);
        poll.events.resize(n);
        for (sf::Event& e : poll.events)
            if (!readEvent(in, e))
                return false;
    }
    if (flags & kPads) {
        // 38 bytes per pad: one for the number, one for connected, four for the held buttons and
        // 32 for eight axes of four bytes.
        const std::size_t n = in.count(38);
        poll.pads.resize(n);
        for (PadState& pad : poll.pads) {
            pad.pad = in.u8();
            const std::uint8_t connected = in.u8();
            if (pad.pad >= 8 || connected > 1)
                return false;
            pad.connected = connected;
            pad.held = in.u32();
            for (float& a : pad.axes)
                a = in.f32();
        }
    }
    if (flags & kQueries) {
        // One byte for the kind and at least one for each of the two signed numbers.
        const std::size_t n = in.count(3);
        poll.queries.resize(n);
        for (Query& q : poll.queries) {
            const std::uint8_t kind = in.u8();
            if (kind > 1)
                return false;
            q.kind = static_cast<QueryKind>(kind);
            q.a = in.integer();
            q.b = in.integer();
        }
    }
    // Leftover bytes mean the payload does not have the layout expected here, so the record is
    // refused even though each read worked.
    return in.ok() && in.done();
}

std::string at(const char* what, std::size_t offset)
{
    return std::string(what) + " at byte " + std::to_string(offset);
}

} // namespace

// Takes the previous result as h, so hashing a stream piece by piece gives the same value as
// hashing it at once. Writer relies on this, as its blocks leave memory before the end is known. A
// size of 0 returns h unchanged, and data may then be null.
std::uint64_t contentHash(const char* data, std::size_t size, std::uint64_t h)
{
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ static_cast<std::uint8_t>(data[i])) * 0x100000001b3ull;
    return h;
}

const std::string& Check::name(std::size_t i) const
{
    // The function returns a reference, so the fallback has to outlive the call.
    static const std::string none;
    return names && i < names->size() ? (*names)[i] : none;
}

// Compares the encoded forms, which leaves out padding and union bytes the type does not use.
// Floats compare by bits: 0.0 and -0.0 differ, while a NaN equals one with the same bits.
bool sameEvent(const sf::Event& a, const sf::Event& b)
{
    std::string x, y;
    putEvent(x, a);
    putEvent(y, b);
    return x == y;
}

// --- Writer ------------------------------------------------------------------

Writer::~Writer()
{
    // Only closes the file. Without a call to finish, buffered records are dropped and no end
    // marker is written, so read reports such a file as truncated.
    if (file_)
        std::fclose(file_);
}

std::string Writer::open(const std::string& path, bool replace, std::uint32_t seed, std::uint32_t stepMilliseconds)
{
    if (path.empty())
        return "no file name";
    // c_str() would end at the NUL, and a file with a shorter name would be opened.
    if (path.find('\0') != std::string::npos)
        return "the name holds a NUL byte";
    // Opening a FIFO to write waits for a reader that never comes.
    struct stat existing;
    if (replace && stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "not a regular file";
    // O_EXCL makes the existence test and the creation one step, so without replace an existing
    // file is never opened or emptied.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return errno == EEXIST ? "the file exists (asked not to write over it)" : std::strerror(errno);
    struct stat status;
    // Asks again on the opened descriptor, since the path may have come to name something else
    // after the first test.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        // Saved before the close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        return why;
    }
    header(seed, stepMilliseconds);
    return {};
}

void Writer::openInMemory(std::uint32_t seed, std::uint32_t stepMilliseconds)
{
    // Sets no file, and flushBlock does nothing without one, so the whole recording gathers in
    // memory_.
    header(seed, stepMilliseconds);
}

void Writer::header(std::uint32_t seed, std::uint32_t stepMilliseconds)
{
    // Resets everything that carries over between records. names_ and cursor_ must start as read
    // starts them, empty and at 0, 0, or the first unchanged value would be left out and decoded
    // wrongly.
    open_ = true;
    failed_ = false;
    memory_.clear();
    hash_ = contentHash(nullptr, 0);
    records_ = 0;
    names_.clear();
    cursor_ = {};
    for (std::size_t i = 0; i < pads_.size(); ++i)
        pads_[i] = PadState{static_cast<std::uint8_t>(i), false, 0, {}};
    std::string head(kMagic, sizeof kMagic);
    putU32(head, kVersion);
    putU32(head, seed);
    putU32(head, stepMilliseconds);
    memory_ += head;
    // The header is part of the hash, so a damaged seed or step length is noticed as well.
    hash_ = contentHash(head.data(), head.size(), hash_);
}

void Writer::record(std::uint8_t kind, const std::string& payload)
{
    const std::size_t from = memory_.size();
    memory_.push_back(static_cast<char>(kind));
    putU32(memory_, static_cast<std::uint32_t>(payload.size()));
    memory_ += payload;
    // The end marker carries the count and the hash, so it can't be included in either. The hash
    // covers kind, length and payload, and is taken before flushBlock empties memory_.
    if (kind != kEnd) {
        hash_ = contentHash(memory_.data() + from, memory_.size() - from, hash_);
        ++records_;
    }
    if (file_ && memory_.size() >= kBlock)
        flushBlock();
}

void Writer::flushBlock()
{
    if (!file_ || memory_.empty())
        return;
    // A failed write is only remembered here, and finish reports it. The buffer is emptied either
    // way, so it does not grow after an error.
    if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
        failed_ = true;
    memory_.clear();
}

// Counterpart of readCheck. Names are compared by content, not by pointer, so a new list with the
// same names is not stored again. names_ is updated right when the names are written, matching
// what the reader will hold at that point.
void Writer::check(std::string& out, const Check& c)
{
    putVar(out, c.step);
    putU64(out, c.total);
    putVar(out, c.hashes.size());
    static const std::vector<std::string> none;
    const std::vector<std::string>& names = c.names ? *c.names : none;
    const bool withNames = names != names_;
    out.push_back(withNames ? 1 : 0);
    if (withNames) {
        for (std::size_t i = 0; i < c.hashes.size(); ++i) {
            const std::string& name = c.name(i);
            putVar(out, name.size());
            out += name;
        }
        names_ = names;
    }
    for (std::uint32_t h : c.hashes)
        putU32(out, h);
}

void Writer::poll(const Poll& poll)
{
    if (!open_)
        return;
    payload_.clear();
    check(payload_, poll.check);
    std::uint8_t flags = 0;
    // Compared with the last position written; a cursor still at 0, 0 in the first poll is not
    // stored.
    if (poll.cursor != cursor_)
        flags |= kCursor;
    if (!poll.events.empty())
        flags |= kEvents;
    if (!poll.pads.empty())
        flags |= kPads;
    if (!poll.queries.empty())
        flags |= kQueries;
    payload_.push_back(static_cast<char>(flags));
    if (flags & kCursor) {
        putSigned(payload_, poll.cursor.x);
        putSigned(payload_, poll.cursor.y);
        cursor_ = poll.cursor;
    }
    if (flags & kEvents) {
        putVar(payload_, poll.events.size());
        for (const sf::Event& e : poll.events)
            putEvent(payload_, e);
    }
    if (flags & kPads) {
        putVar(payload_, poll.pads.size());
        for (const PadState& pad : poll.pads) {
            payload_.push_back(static_cast<char>(pad.pad));
            payload_.push_back(pad.connected ? 1 : 0);
            putU32(payload_, pad.held);
            for (float a : pad.axes)
                putFloat(payload_, a);
        }
    }
    if (flags & kQueries) {
        putVar(payload_, poll.queries.size());
        for (const Query& q : poll.queries) {
            payload_.push_back(static_cast<char>(q.kind));
            putSigned(payload_, q.a);
            putSigned(payload_, q.b);
        }
    }
    record(kPoll, payload_);
}

// Completes the recording and returns whether every write succeeded. A later call writes nothing
// and gives the same answer, and poll ignores what comes after.
bool Writer::finish(const std::optional<Check>& final)
{
    if (!open_)
        return !failed_;
    if (final) {
        payload_.clear();
        check(payload_, *final);
        record(kFinal, payload_);
    }
    std::string end;
    // Must follow the final check, because record has just added that one to both the count and
    // the hash.
    putU64(end, records_);
    putU64(end, hash_);
    record(kEnd, end);
    open_ = false;
    if (file_) {
        flushBlock();
        // The C library buffers too, so a full disk may show up only on the flush or the close;
        // both results count.
        if (std::fflush(file_) != 0)
            failed_ = true;
        if (std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
    }
    return !failed_;
}

// --- reading -----------------------------------------------------------------

std::optional<Recording> read(const std::string& bytes, std::string& why)
{
    if (bytes.empty()) {
        why = "empty file";
        return std::nullopt;
    }
    // A file shorter than the signature but agreeing with it so far is reported as cut short, not
    // as a foreign file.
    if (bytes.size() < sizeof kMagic && std::memcmp(bytes.data(), kMagic, bytes.size()) == 0) {
        why = "truncated (the header is cut short)";
        return std::nullopt;
    }
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        why = "not a replay file (no BLREPLAY signature)";
        return std::nullopt;
    }
    if (bytes.size() < kHeaderSize) {
        why = "truncated (the header is cut short)";
        return std::nullopt;
    }
    In head(bytes.data() + sizeof kMagic, kHeaderSize - sizeof kMagic);
    const std::uint32_t version = head.u32();
    // Tested before anything else is decoded, since the layout after it is known for this version
    // only.
    if (version != kVersion) {
        why = "version " + std::to_string(version) + ", this engine reads version " + std::to_string(kVersion);
        return std::nullopt;
    }
    Recording recording;
    recording.seed = head.u32();
    recording.stepMilliseconds = head.u32();

    Names names;
    sf::Vector2i cursor;
    std::uint64_t records = 0;
    std::uint64_t hash = contentHash(bytes.data(), kHeaderSize);
    std::size_t offset = kHeaderSize;
    while (true) {
        if (offset == bytes.size()) {
            why = "truncated (no end marker)";
            return std::nullopt;
        }
        // With the head known to fit, the subtraction in the length test below can't wrap around.
        if (bytes.size() - offset < kRecordHead) {
            why = "truncated (" + at("a record cut short", offset) + ")";
            return std::nullopt;
        }
        In frame(bytes.data() + offset, kRecordHead);
        const std::uint8_t kind = frame.u8();
        const std::uint32_t length = frame.u32();
        if (kind < kPoll || kind > kEnd) {
            why = "corrupted (" + at("a record of unknown kind", offset) + ")";
            return std::nullopt;
        }
        if (length > bytes.size() - offset - kRecordHead) {
            why = "truncated (" + at("a record longer than what is left", offset) + ")";
            return std::nullopt;
        }
        const char* payload = bytes.data() + offset + kRecordHead;
        if (kind == kEnd) {
            In end(payload, length);
            const std::uint64_t count = end.u64();
            const std::uint64_t content = end.u64();
            // Testing the length after the reads is fine, as In stops at the payload's end and
            // gives 0 for what is not there.
            if (length != kEndPayload || !end.ok()) {
                why = "corrupted (" + at("an end marker of the wrong length", offset) + ")";
                return std::nullopt;
            }
            // The hash is compared only here, after the records have been decoded, so the decoding
            // above can't count on intact data and has to check its own bounds and ranges.
            if (count != records || content != hash) {
                why = "corrupted (the content does not match its checksum)";
                return std::nullopt;
            }
            if (offset + kRecordHead + length != bytes.size()) {
                why = "corrupted (bytes after the end marker)";
                return std::nullopt;
            }
            return recording;
        }
        hash = contentHash(bytes.data() + offset, kRecordHead + length, hash);
        ++records;
        In in(payload, length);
        bool ok = false;
        // The final check must be the last record before the end marker. After it, a poll or a
        // second final matches neither branch, ok stays false and the file is refused.
        if (kind == kPoll && !recording.final) {
            Poll poll;
            ok = readPoll(in, poll, names, cursor);
            // Done before poll is moved into the list, which would leave its names pointer empty.
            if (ok)
                names = poll.check.names;
            recording.polls.push_back(std::move(poll));
        } else if (kind == kFinal && !recording.final) {
            Check check;
            ok = readCheck(in, check, names) && in.done();
            recording.final = std::move(check);
        }
        if (!ok) {
            why = "corrupted (" + at("a record that does not read", offset) + ")";
            return std::nullopt;
        }
        offset += kRecordHead + length;
    }
}

std::optional<Recording> readFile(const std::string& path, std::string& why)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // Tested before opening, because opening a FIFO to read would wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kLargest) {
        why = "too large to be a recording";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open it";
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Copying an empty file sets the fail bit on bytes, not on in, so that case passes this test
    // and read gives its own "empty file" reason.
    if (in.bad()) {
        why = "read error";
        return std::nullopt;
    }
    return read(bytes.str(), why);
}

} // namespace replay_file
