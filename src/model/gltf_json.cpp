/*
 * Turns a glTF's JSON text into a small set of animation facts in two steps. gltfJson points at
 * the text inside the file's bytes, and readAnimationFacts walks it once with a recursive reader
 * whose callbacks pick out the wanted members and skip the rest. Channels, samplers and node names
 * are first gathered as plain lists, because JSON members may come in any order. Once the whole
 * text has read well, the indices are resolved into names and interpolations, which
 * GltfAnimationFacts::interpolation then looks up. A failed read ends the walk, since each
 * callback passes false up to its caller.
 */
#include "model/gltf_json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Collections3d::modelreader {

namespace {

// Deeper than any glTF needs, shallow enough for the stack.
constexpr int kDeepest = 256;

// A reader of JSON text that keeps only what it is asked for. Every call
// returns false once the text fails to read; nothing is read past `end`.
class Json {
public:
    Json(const char* begin, const char* end) : p_(begin), end_(end) {}

    // Skips trailing white space first, so a final newline passes while further text after the top
    // value does not.
    bool atEnd()
    {
        space();
        return p_ == end_;
    }

    // Skips any value.
    bool skip() { return anyValue(); }

    // A string into `out` (UTF-8, escapes decoded), or skipped with null.
    bool string(std::string* out)
    {
        // Characters are appended to `out`, which is not cleared here; a caller that reuses a
        // string has to empty it first.
        space();
        if (p_ == end_ || *p_ != '"')
            return false;
        ++p_;
        while (p_ != end_) {
            const char c = *p_++;
            if (c == '"')
                return true;
            // The cast matters where char is signed: a UTF-8 byte of 0x80 or more would be
            // negative there and be refused as a control character.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                if (out)
                    *out += c;
                continue;
            }
            if (p_ == end_)
                return false;
            const char e = *p_++;
            switch (e) {
            case '"': case '\\': case '/': put(out, static_cast<unsigned char>(e)); break;
            case 'b': put(out, '\b'); break;
            case 'f': put(out, '\f'); break;
            case 'n': put(out, '\n'); break;
            case 'r': put(out, '\r'); break;
            case 't': put(out, '\t'); break;
            case 'u': {
                unsigned code = 0;
                if (!hex(code))
                    return false;
                // Characters above 0xFFFF come as two escapes, a high and a low surrogate. The
                // second takes six characters, so that many must remain before p_[0] and p_[1] are
                // looked at.
                if (code >= 0xD800 && code < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    p_ += 2;
                    unsigned low = 0;
                    if (!hex(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    // Each surrogate carries ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                put(out, code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // A number; only integers in int's range are kept.
    bool integer(long long& out)
    {
        space();
        const char* start = p_;
        if (!number())
            return false;
        // strtoll needs a terminated string and the JSON buffer promises none, so the number's
        // characters are copied out first.
        const std::string text(start, p_);
        char* stop = nullptr;
        out = std::strtoll(text.c_str(), &stop, 10);
        // strtoll stops at a point or an exponent, so 1.0 and 1e3 fail here although number()
        // accepts them. A value too large for long long comes back clamped to its limit and fails
        // the range test.
        return stop == text.c_str() + text.size() && out >= -2147483647LL && out <= 2147483647LL;
    }

    // An object: `member(key)` reads each member's value (or skips it).
    template <class Member>
    bool object(Member&& member)
    {
        space();
        // The depth goes up only once the brace has matched, so the 257th nested level is the
        // first refused. Objects and arrays share the count.
        if (p_ == end_ || *p_ != '{' || ++depth_ > kDeepest)
            return false;
        ++p_;
        space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            --depth_;
            return true;
        }
        // `member` must consume exactly one value, or the comma or brace expected next is not
        // found. After a comma another key is required, so {"a":1,} fails.
        for (;;) {
            std::string key;
            if (!string(&key) || !punct(':') || !member(key))
                return false;
            space();
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == '}')
                break;
            if (c != ',')
                return false;
        }
        --depth_;
        return true;
    }

    // An array: `element(index)` reads each element.
    template <class Element>
    bool array(Element&& element)
    {
        space();
        if (p_ == end_ || *p_ != '[' || ++depth_ > kDeepest)
            return false;
        ++p_;
        space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return true;
        }
        // The index counts elements from 0, which is how other parts of a glTF refer to them.
        for (std::size_t index = 0;; ++index) {
            if (!element(index))
                return false;
            space();
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == ']')
                break;
            if (c != ',')
                return false;
        }
        --depth_;
        return true;
    }

private:
    void space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool punct(char c)
    {
        space();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    // Reads exactly four hex digits, the first being the highest: 00e9 gives 0xE9.
    bool hex(unsigned& out)
    {
        if (end_ - p_ < 4)
            return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Encodes one code point as one to four UTF-8 bytes, or drops it when the string is being
    // skipped. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
    static void put(std::string* out, unsigned code)
    {
        if (!out)
            return;
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Fails on an empty run, which is how number() refuses "-", "5." and "1e".
    bool digits()
    {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ != start;
    }

    bool number()
    {
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (!digits())
            return false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        return true;
    }

    // Compares the length before the bytes, so a text cut off inside the word is not read past its
    // end. Letters that follow, as in "truex", fail at the caller's test for a comma or closing
    // bracket.
    bool word(const char* w)
    {
        const std::size_t n = std::strlen(w);
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    // Recurses through object() and array(), so their depth limit also bounds the stack used for
    // skipped values.
    bool anyValue()
    {
        space();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{': return object([this](const std::string&) { return skip(); });
        case '[': return array([this](std::size_t) { return skip(); });
        case '"': return string(nullptr);
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        // Whatever starts none of the other kinds lands here, and number() refuses it unless it
        // begins with a minus or a digit.
        default: return number();
        }
    }

    const char* p_;
    const char* end_;
    // Brackets now open. A failure leaves it raised, so a reader that has returned false is not to
    // be used again.
    int depth_ = 0;
};

// The match is exact and case-sensitive; any other name counts as Linear.
Interpolation interpolationNamed(const std::string& name)
{
    if (name == "STEP")
        return Interpolation::Step;
    if (name == "CUBICSPLINE")
        return Interpolation::CubicSpline;
    return Interpolation::Linear;
}

// A channel as the file gives it, by index. -1 marks an index the file leaves out.
struct RawChannel {
    long long sampler = -1;
    long long node = -1;
    std::string path;
};

} // namespace

// The first match wins, so of two channels moving the same path on nodes that share a name, the
// earlier one answers.
Interpolation GltfAnimationFacts::interpolation(std::size_t animation, const std::string& node, const std::string& path) const
{
    if (animation < animations.size())
        for (const Channel& channel : animations[animation])
            if (channel.node == node && channel.path == path)
                return channel.interpolation;
    return Interpolation::Linear;
}

// `json` points into `bytes` without a copy or a terminator, so `bytes` must stay alive and
// unchanged while it is used.
bool gltfJson(const std::vector<char>& bytes, ModelFormat format, const char*& json, std::size_t& size)
{
    if (format == ModelFormat::Gltf) {
        json = bytes.data();
        size = bytes.size();
        return true;
    }
    if (format != ModelFormat::Glb || bytes.size() < 20)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The chunk's length is little-endian at bytes 12 to 15: 34 01 00 00 is 0x134, or 308.
    // Widening each byte before the shift keeps the top one out of int's sign bit.
    const std::size_t length = std::size_t{b[12]} | std::size_t{b[13]} << 8 | std::size_t{b[14]} << 16 | std::size_t{b[15]} << 24;
    // Twenty bytes are the 12-byte file header and the 8-byte chunk header. Subtracting is sound
    // because the size was tested above, and it cannot overflow as adding to `length` could.
    if (length > bytes.size() - 20)
        return false;
    json = bytes.data() + 20;
    size = length;
    return true;
}

bool readAnimationFacts(const char* text, std::size_t size, GltfAnimationFacts& facts)
{
    // Clears what an earlier call left. After a false return the two flags may already be set, but
    // `animations` is still empty.
    facts = GltfAnimationFacts();
    // A UTF-8 byte order mark may open the text.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        size -= 3;
    }
    Json json(text, text + size);
    std::vector<std::string> names;
    std::vector<std::vector<RawChannel>> channels;
    std::vector<std::vector<Interpolation>> samplers;

    const bool read = json.object([&](const std::string& key) {
        if (key == "nodes")
            return json.array([&](std::size_t index) {
                // The fallback for a node without a name, built from its place in the array: the
                // third is "nodes[2]".
                std::string name = "nodes[" + std::to_string(index) + "]";
                bool mesh = false, skin = false;
                const bool ok = json.object([&](const std::string& field) {
                    if (field == "name") {
                        name.clear();
                        return json.string(&name);
                    }
                    mesh = mesh || field == "mesh";
                    skin = skin || field == "skin";
                    return json.skip();
                });
                // Decided after the whole node is read, because "skin" may come before "mesh".
                // Presence alone counts, whatever the value.
                facts.skinWithoutMesh = facts.skinWithoutMesh || (skin && !mesh);
                names.push_back(std::move(name));
                return ok;
            });
        if (key == "skins")
            return json.array([&](std::size_t) {
                bool matrices = false;
                const bool ok = json.object([&](const std::string& field) {
                    matrices = matrices || field == "inverseBindMatrices";
                    return json.skip();
                });
                facts.skinWithoutBindMatrices = facts.skinWithoutBindMatrices || !matrices;
                return ok;
            });
        if (key == "animations")
            return json.array([&](std::size_t) {
                // Both lists grow together, so one index finds an animation's channels and its
                // samplers even when it lacks either.
                channels.emplace_back();
                samplers.emplace_back();
                return json.object([&](const std::string& field) {
                    if (field == "channels")
                        return json.array([&](std::size_t) {
                            RawChannel channel;
                            const bool ok = json.object([&](const std::string& member) {
                                if (member == "sampler")
                                    return json.integer(channel.sampler);
                                if (member == "target")
                                    return json.object([&](const std::string& target) {
                                        if (target == "node")
                                            return json.integer(channel.node);
                                        if (target == "path")
                                            return json.string(&channel.path);
                                        return json.skip();
                                    });
                                return json.skip();
                            });
                            channels.back().push_back(std::move(channel));
                            return ok;
                        });
                    if (field == "samplers")
                        return json.array([&](std::size_t) {
                            Interpolation mode = Interpolation::Linear;
                            const bool ok = json.object([&](const std::string& member) {
                                if (member != "interpolation")
                                    return json.skip();
                                std::string name;
                                const bool okName = json.string(&name);
                                mode = interpolationNamed(name);
                                return okName;
                            });
                            // A sampler that states no interpolation still takes its slot as
                            // Linear, which keeps the later ones at the indices channels use.
                            samplers.back().push_back(mode);
                            return ok;
                        });
                    return json.skip();
                });
            });
        return json.skip();
    });
    if (!read || !json.atEnd())
        return false;

    for (std::size_t a = 0; a < channels.size(); ++a) {
        // Added even if every channel below is dropped, so positions match the file's animations.
        facts.animations.emplace_back();
        for (const RawChannel& raw : channels[a]) {
            // Drops channels whose node is absent or outside the list. The sign is tested before
            // the cast, which would turn -1 into a huge index.
            if (raw.node < 0 || static_cast<std::size_t>(raw.node) >= names.size())
                continue;
            GltfAnimationFacts::Channel channel;
            channel.node = names[static_cast<std::size_t>(raw.node)];
            channel.path = raw.path;
            // A sampler index that names nothing leaves the channel at its default, Linear.
            if (raw.sampler >= 0 && static_cast<std::size_t>(raw.sampler) < samplers[a].size())
                channel.interpolation = samplers[a][static_cast<std::size_t>(raw.sampler)];
            facts.animations.back().push_back(std::move(channel));
        }
    }
    return true;
}

} // namespace Collections3d::modelreader
