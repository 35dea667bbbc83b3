#include "model/model_checks.h"

#include "messages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Collections3d::modelreader {

namespace {

// What the scan has seen of the vertex data: for v, vt and vn, how many are
// declared so far and the largest positive reference.
struct ObjCounts {
    std::size_t declared[3] = {0, 0, 0};
    long long largest[3] = {0, 0, 0};
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The next word at or after `at` before `end`; empty at the line's end.
std::string_view nextWord(const char*& at, const char* end)
{
    while (at < end && isBlank(*at))
        ++at;
    const char* start = at;
    while (at < end && !isBlank(*at))
        ++at;
    return {start, static_cast<std::size_t>(at - start)};
}

// Indices are counted up to here; any larger one is past the vertices anyway.
constexpr long long kLargestIndex = 1LL << 40;

bool isDigit(char c)
{
    return static_cast<unsigned>(c - '0') < 10;
}

// Reads the word at `at` (not blank) as a number and moves past the word;
// false when it is not one: an optional sign, digits with at most one
// point among them, an optional exponent.
bool readNumberWord(const char*& at, const char* end)
{
    const char* p = at;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    std::size_t digits = 0;
    for (; p < end && isDigit(*p); ++p)
        ++digits;
    if (p < end && *p == '.')
        for (++p; p < end && isDigit(*p); ++p)
            ++digits;
    bool number = digits > 0;
    if (number && p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        std::size_t exponent = 0;
        for (; p < end && isDigit(*p); ++p)
            ++exponent;
        number = exponent > 0;
    }
    if (p < end && !isBlank(*p)) {
        number = false;
        while (p < end && !isBlank(*p))
            ++p;
    }
    at = p;
    return number;
}

// Reads the corner of a face, line or point at `at` (not blank) and moves
// past it: v, v/vt, v//vn or v/vt/vn, each an integer, negative ones
// counting back from the last declared (0 is well formed but names nothing).
void scanCorner(const char*& at, const char* end, ObjScan& scan, ObjCounts& counts)
{
    const char* p = at;
    for (int kind = 0; kind < 3; ++kind) {
        const char* part = p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        const char* digitsStart = p;
        long long value = 0;
        bool digitsOnly = true;
        for (; p < end; ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            if (digit < 10) {
                value = value * 10 + digit;
                if (value > kLargestIndex)
                    value = kLargestIndex;
                continue;
            }
            if (*p == '/' || isBlank(*p))
                break;
            digitsOnly = false;
        }
        const bool slash = p < end && *p == '/';
        if (!(p == part && kind == 1 && slash)) {
            if (p == digitsStart || !digitsOnly) {
                scan.wellFormed = false;
                return;
            }
            if (negative)
                value = -value;
            if (value == 0 || (value < 0 && static_cast<unsigned long long>(-value) > counts.declared[kind]))
                scan.indicesInRange = false;
            counts.largest[kind] = std::max(counts.largest[kind], value);
        }
        if (!slash)
            break;
        if (kind == 2) {
            scan.wellFormed = false;
            return;
        }
        ++p;
    }
    at = p;
}

// One logical line, its words read from `at` up to `end`.
void scanObjLine(const char* at, const char* end, ObjScan& scan, ObjCounts& counts)
{
    const std::string_view keyword = nextWord(at, end);
    if (keyword.empty() || keyword[0] == '#')
        return;
    // Assimp tells lines apart by their first letters: "f", "l" and "p"
    // start faces, lines and points whatever follows them, "vt" and "vn"
    // texture coordinates and normals.
    const char first = keyword[0];
    if (((first == 'f' || first == 'l' || first == 'p') && keyword.size() != 1)
        || (first == 'v' && keyword.size() > 2 && (keyword[1] == 't' || keyword[1] == 'n'))) {
        scan.wellFormed = false;
        return;
    }
    const bool vertexData = first == 'v' && (keyword.size() == 1 || (keyword.size() == 2 && (keyword[1] == 't' || keyword[1] == 'n')));
    const bool corners = keyword.size() == 1 && (first == 'f' || first == 'l' || first == 'p');
    if (!vertexData && !corners)
        return;
    std::size_t values = 0;
    while (scan.wellFormed) {
        while (at < end && isBlank(*at))
            ++at;
        if (at == end)
            break;
        ++values;
        if (corners)
            scanCorner(at, end, scan, counts);
        else if (!readNumberWord(at, end))
            scan.wellFormed = false;
    }
    if (!scan.wellFormed)
        return;
    if (vertexData) {
        const int kind = keyword.size() == 1 ? 0 : keyword[1] == 't' ? 1 : 2;
        // x y z [w] or x y z r g b; u [v [w]]; x y z.
        const bool counted = kind == 0 ? (values == 3 || values == 4 || values == 6)
            : kind == 1 ? (values >= 1 && values <= 3) : values == 3;
        if (!counted)
            scan.wellFormed = false;
        ++counts.declared[kind];
    } else {
        const std::size_t minimum = first == 'f' ? 3 : first == 'l' ? 2 : 1;
        if (values < minimum)
            scan.wellFormed = false;
        else if (first == 'f')
            scan.triangles += values - 2;
    }
}

// Whether every base64 data URI in a glTF's JSON holds only base64
// characters. Assimp's decoder throws on any other and leaks what it had
// decoded.
bool base64Clean(const char* begin, const char* end)
{
    static const char marker[] = ";base64,";
    const std::size_t length = sizeof marker - 1;
    for (const char* at = std::search(begin, end, marker, marker + length); at != end;
         at = std::search(at, end, marker, marker + length)) {
        for (at += length; at != end && *at != '"'; ++at) {
            const char c = *at;
            const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '+' || c == '/' || c == '=';
            if (!alphabet)
                return false;
        }
    }
    return true;
}

} // namespace

ObjScan scanObj(const std::vector<char>& text)
{
    ObjScan scan;
    ObjCounts counts;
    const std::size_t n = text.size();
    const char* data = text.data();
    std::string joined;
    std::size_t i = 0;
    while (i < n && scan.wellFormed) {
        const char* found = static_cast<const char*>(std::memchr(data + i, '\n', n - i));
        const std::size_t lineEnd = found ? static_cast<std::size_t>(found - data) : n;
        if (!std::memchr(data + i, '\\', lineEnd - i)) {
            scanObjLine(data + i, data + lineEnd, scan, counts);
            i = lineEnd + 1;
            continue;
        }
        // A backslash that starts a word, before the line break, continues
        // the line; the words of the logical line are gathered one space apart.
        joined.clear();
        while (i < n && data[i] != '\n') {
            if (data[i] == '\\' && (i + 1 == n || data[i + 1] == '\n' || data[i + 1] == '\r')) {
                ++i;
                while (i < n && data[i] == '\r')
                    ++i;
                if (i < n)
                    ++i;
                continue;
            }
            if (isBlank(data[i])) {
                ++i;
                continue;
            }
            const std::size_t start = i;
            while (i < n && !isBlank(data[i]) && data[i] != '\n')
                ++i;
            joined.append(data + start, i - start);
            joined += ' ';
        }
        ++i;
        scanObjLine(joined.data(), joined.data() + joined.size(), scan, counts);
    }
    for (int kind = 0; kind < 3; ++kind)
        if (counts.largest[kind] > 0 && static_cast<std::size_t>(counts.largest[kind]) > counts.declared[kind])
            scan.indicesInRange = false;
    return scan;
}

std::string checkKind(const std::vector<char>& bytes, ModelFormat format)
{
    switch (format) {
    case ModelFormat::Obj:
        if (std::memchr(bytes.data(), '\0', bytes.size()))
            return messages::modelObjBinary;
        {
            const ObjScan scan = scanObj(bytes);
            if (!scan.wellFormed)
                return messages::modelObjMalformed;
            if (scan.triangles > ModelLimits::maxTriangles)
                return messages::format(messages::modelTooManyTriangles, ModelLimits::maxTriangles);
            if (!scan.indicesInRange)
                return messages::modelIndexPastVertices;
        }
        return {};
    case ModelFormat::Gltf: {
        std::size_t i = 0;
        if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF
            && static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
            i = 3;
        while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
            ++i;
        if (i == bytes.size() || bytes[i] != '{')
            return messages::modelNotGltf;
        if (!base64Clean(bytes.data(), bytes.data() + bytes.size()))
            return messages::modelBadBase64;
        return {};
    }
    case ModelFormat::Glb: {
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "glTF", 4) != 0)
            return messages::modelNotGlb;
        // Assimp believes the lengths in the header and allocates what they
        // say, gigabytes for a few broken bytes: they must match the file.
        auto word = [&bytes](std::size_t at) {
            uint32_t value = 0;
            for (int k = 3; k >= 0; --k)
                value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
            return std::size_t{value};
        };
        if (word(4) != 2)
            return messages::modelGlbVersion;
        if (word(8) != bytes.size() || bytes.size() < 20 || std::memcmp(bytes.data() + 16, "JSON", 4) != 0)
            return messages::modelGlbHeader;
        const std::size_t json = word(12);
        if (json % 4 != 0 || json > bytes.size() - 20)
            return messages::modelGlbHeader;
        const std::size_t next = 20 + json;
        if (next != bytes.size() && (bytes.size() - next < 8 || word(next) > bytes.size() - next - 8))
            return messages::modelGlbHeader;
        if (!base64Clean(bytes.data() + 20, bytes.data() + next))
            return messages::modelBadBase64;
        return {};
    }
    case ModelFormat::Unknown:
        break;
    }
    return messages::modelUnknownFormat;
}

} // namespace Collections3d::modelreader
