#include <brasslark/model.h>

#include <assimp/BaseImporter.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace Collections3d {

std::size_t ModelData::triangleCount() const
{
    std::size_t count = 0;
    for (const ModelPart& part : parts)
        count += part.indices.size() / 3;
    return count;
}

std::size_t ModelData::vertexCount() const
{
    std::size_t count = 0;
    for (const ModelPart& part : parts)
        count += part.vertices.size();
    return count;
}

ModelFormat modelFormatOf(const std::string& path)
{
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return ModelFormat::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (extension == "obj")
        return ModelFormat::Obj;
    if (extension == "gltf")
        return ModelFormat::Gltf;
    if (extension == "glb")
        return ModelFormat::Glb;
    return ModelFormat::Unknown;
}

} // namespace Collections3d

namespace {

using Collections3d::ModelData;
using Collections3d::ModelFormat;
using Collections3d::ModelLimits;
using Collections3d::ModelPart;
using Collections3d::ModelResult;
using Collections3d::ModelVertex;
using Bytes = std::shared_ptr<const std::vector<char>>;

// Normals within 1e-6 of unit length are kept as they are, so
// that exact normals from the file stay exact.
constexpr float kUnitTolerance = 1e-6f;

// Normals of neighbouring faces further apart than this stay apart when
// normals are generated: boxes keep their edges, curved surfaces turn smooth.
constexpr float kSmoothingAngleDegrees = 80.f;

ModelResult failure(std::string reason)
{
    ModelResult result;
    result.error = std::move(reason);
    return result;
}

// ---------------------------------------------------------------------------
// Paths named inside a model file

// The folder part of a path ("" for a bare file name), without the last slash.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Turns a relative path into one without "." and ".." parts. Fails for an
// absolute path, one that climbs out of its starting folder, one with a
// scheme ("http://", "file:...") or an empty one: a model may only name files
// in its own folder and below.
bool normaliseInside(const std::string& relative, std::string& out)
{
    if (relative.empty() || relative[0] == '/' || relative.find(':') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
        return false;
    out.clear();
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return true;
}

// Joins a folder ("" for the working directory) and a checked relative path.
std::string joinPath(const std::string& folder, const std::string& relative)
{
    return folder.empty() ? relative : folder + "/" + relative;
}

enum class ReadStatus { Ok, Missing, NotRegular, TooBig, Unreadable };

// Reads a whole regular file of at most `limit` bytes.
ReadStatus readWholeFile(const std::string& path, std::size_t limit, std::vector<char>& out)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == EACCES ? ReadStatus::Unreadable : ReadStatus::Missing;
    if (!S_ISREG(info.st_mode))
        return ReadStatus::NotRegular;
    if (static_cast<unsigned long long>(info.st_size) > limit)
        return ReadStatus::TooBig;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return ReadStatus::Unreadable;
    out.clear();
    // One allocation for the size stat() gave (growing as it reads would
    // copy and fault in the bytes several times over).
    out.reserve(static_cast<std::size_t>(info.st_size) + 1);
    // Read at most one byte past the limit: a file that grew since stat()
    // must not get past it.
    char chunk[1 << 16];
    std::size_t got = 0;
    bool failed = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (out.size() + got > limit) {
            std::fclose(file);
            return ReadStatus::TooBig;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? ReadStatus::Unreadable : ReadStatus::Ok;
}

// ---------------------------------------------------------------------------
// What Assimp may read: the model itself from memory, and files beside it

// The streams of one import that are still alive. Assimp closes some
// streams through the IO system and deletes others itself; the glTF reader
// loses a buffer stream when the buffer is too short. Whatever is left goes
// with the IO system.
using LiveStreams = std::shared_ptr<std::set<Assimp::IOStream*>>;

class MemoryStream : public Assimp::IOStream {
public:
    MemoryStream(Bytes bytes, LiveStreams live) : bytes_(std::move(bytes)), live_(std::move(live)) { live_->insert(this); }
    ~MemoryStream() override { live_->erase(this); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    size_t Read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        const std::size_t available = bytes_->size() - position_;
        const std::size_t whole = std::min(count, available / size);
        if (whole > 0)
            std::memcpy(buffer, bytes_->data() + position_, whole * size);
        position_ += whole * size;
        return whole;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        std::size_t base = 0;
        if (origin == aiOrigin_CUR)
            base = position_;
        else if (origin == aiOrigin_END)
            base = bytes_->size();
        else if (origin != aiOrigin_SET)
            return aiReturn_FAILURE;
        if (offset > bytes_->size() - base)
            return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return bytes_->size(); }
    void Flush() override {}

private:
    Bytes bytes_;
    LiveStreams live_;
    std::size_t position_ = 0;
};

// Serves the model under its own name from memory and, when allowed, the
// files it names from its folder and below, each read whole and bounded.
// Everything else (absolute paths, climbing out, writing, directory
// changes) is refused, so a file cannot make us read what it should not.
class GuardedIO : public Assimp::IOSystem {
public:
    GuardedIO(std::string mainName, Bytes main, bool allowFiles)
        : mainName_(std::move(mainName)), folder_(folderOf(mainName_)), main_(std::move(main)), allowFiles_(allowFiles)
    {
    }
    ~GuardedIO() override
    {
        const std::set<Assimp::IOStream*> left = *live_;
        for (Assimp::IOStream* stream : left)
            delete stream;
    }
    GuardedIO(const GuardedIO&) = delete;
    GuardedIO& operator=(const GuardedIO&) = delete;

    bool Exists(const char* file) const override
    {
        if (file == nullptr)
            return false;
        if (mainName_ == file)
            return true;
        std::string path;
        struct stat info {};
        return resolve(file, path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        if (file == nullptr || mode == nullptr || std::strpbrk(mode, "wa+") != nullptr)
            return nullptr;
        if (mainName_ == file)
            return main_ ? new MemoryStream(main_, live_) : nullptr;
        std::string path;
        if (!resolve(file, path))
            return nullptr;
        auto bytes = std::make_shared<std::vector<char>>();
        if (readWholeFile(path, ModelLimits::maxFileBytes, *bytes) != ReadStatus::Ok)
            return nullptr;
        if (bytes->size() > ModelLimits::maxTotalBytes - totalBytes_)
            return nullptr;
        totalBytes_ += bytes->size();
        ++sideFilesRead_;
        return new MemoryStream(std::move(bytes), live_);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    /// Lets the model's bytes go once Assimp has read them.
    void forgetModel() { main_.reset(); }

    /// Files other than the model itself that were opened.
    int sideFilesRead() const { return sideFilesRead_; }

private:
    // Assimp names side files by joining the model's folder and the name in
    // the file; anything not below that folder is refused.
    bool resolve(const std::string& requested, std::string& path) const
    {
        if (!allowFiles_)
            return false;
        std::string relative = requested;
        if (!folder_.empty()) {
            const std::string prefix = folder_ + "/";
            if (requested.compare(0, prefix.size(), prefix) != 0)
                return false;
            relative = requested.substr(prefix.size());
        }
        std::string inside;
        if (!normaliseInside(relative, inside))
            return false;
        path = joinPath(folder_, inside);
        return true;
    }

    std::string mainName_;
    std::string folder_;
    Bytes main_;
    bool allowFiles_;
    std::size_t totalBytes_ = 0;
    int sideFilesRead_ = 0;
    LiveStreams live_ = std::make_shared<std::set<Assimp::IOStream*>>();
};

// ---------------------------------------------------------------------------
// Checks before Assimp sees the bytes

// What a first pass over an OBJ finds: the triangles its faces become,
// whether every line that declares or uses vertex data is well formed, and
// whether every face, line and point names positions, texture coordinates
// and normals the file declares. Assimp checks indices too, but leaks the
// meshes it has built when it finds a bad one in a later group, reads
// malformed numbers its own way (so its vertex count can differ from the
// lines), and builds millions of faces before anything can count them; this
// pass keeps such files away from it. The count after parsing stays the
// authoritative one.
struct ObjScan {
    std::size_t triangles = 0;
    bool wellFormed = true;
    bool indicesInRange = true;
};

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

// Refuses bytes that are plainly not of the format named: an OBJ holds text
// only, a .gltf starts with a JSON object, a .glb with its magic word. This
// keeps other kinds of file (an image renamed .obj) away from the parsers.
std::string checkKind(const std::vector<char>& bytes, ModelFormat format)
{
    switch (format) {
    case ModelFormat::Obj:
        if (std::memchr(bytes.data(), '\0', bytes.size()))
            return "não é um OBJ (dados binários)";
        {
            const ObjScan scan = scanObj(bytes);
            if (!scan.wellFormed)
                return "OBJ malformado";
            if (scan.triangles > ModelLimits::maxTriangles)
                return "mais de " + std::to_string(ModelLimits::maxTriangles) + " triângulos";
            if (!scan.indicesInRange)
                return "índice além dos vértices";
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
            return "não é um glTF (JSON esperado)";
        if (!base64Clean(bytes.data(), bytes.data() + bytes.size()))
            return "dados base64 inválidos";
        return {};
    }
    case ModelFormat::Glb: {
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "glTF", 4) != 0)
            return "não é um GLB (assinatura glTF ausente)";
        // Assimp believes the lengths in the header and allocates what they
        // say, gigabytes for a few broken bytes: they must match the file.
        auto word = [&bytes](std::size_t at) {
            uint32_t value = 0;
            for (int k = 3; k >= 0; --k)
                value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
            return std::size_t{value};
        };
        if (word(4) != 2)
            return "GLB de versão não suportada";
        if (word(8) != bytes.size() || bytes.size() < 20 || std::memcmp(bytes.data() + 16, "JSON", 4) != 0)
            return "GLB com cabeçalho incoerente";
        const std::size_t json = word(12);
        if (json % 4 != 0 || json > bytes.size() - 20)
            return "GLB com cabeçalho incoerente";
        const std::size_t next = 20 + json;
        if (next != bytes.size() && (bytes.size() - next < 8 || word(next) > bytes.size() - next - 8))
            return "GLB com cabeçalho incoerente";
        if (!base64Clean(bytes.data() + 20, bytes.data() + next))
            return "dados base64 inválidos";
        return {};
    }
    case ModelFormat::Unknown:
        break;
    }
    return "formato não suportado";
}

// ---------------------------------------------------------------------------
// Assimp

// Only the importer for the format at hand stays registered: Assimp would
// otherwise try every format it knows on a file its importer turns down.
bool keepOnlyImporter(Assimp::Importer& importer, ModelFormat format)
{
    const char* wanted = format == ModelFormat::Obj ? "Wavefront Object Importer" : "glTF2 Importer";
    bool found = false;
    for (std::size_t i = importer.GetImporterCount(); i-- > 0;) {
        const aiImporterDesc* description = importer.GetImporterInfo(i);
        if (description != nullptr && description->mName != nullptr && std::strcmp(description->mName, wanted) == 0) {
            found = true;
            continue;
        }
        Assimp::BaseImporter* other = importer.GetImporter(i);
        // Unregistering hands the importer back to us.
        if (other != nullptr && importer.UnregisterLoader(other) == aiReturn_SUCCESS)
            delete other;
    }
    return found && importer.GetImporterCount() == 1;
}

// Triangles a scene turns into once its polygons are split and every node
// that shows a mesh has its own copy. A node is visited once even if the
// file made the hierarchy loop. Stops early
// past `limit`. Runs on a validated scene, so the mesh indices are in range.
std::size_t countTriangles(const aiScene& scene, std::size_t limit)
{
    std::vector<std::size_t> perMesh(scene.mNumMeshes, 0);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices >= 3)
                perMesh[m] += mesh->mFaces[f].mNumIndices - 2;
    }
    std::size_t total = 0;
    std::vector<const aiNode*> pending;
    std::set<const aiNode*> seen;
    if (scene.mRootNode != nullptr)
        pending.push_back(scene.mRootNode);
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] < scene.mNumMeshes)
                total += perMesh[node->mMeshes[i]];
            if (total > limit)
                return total;
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            if (node->mChildren[i] != nullptr)
                pending.push_back(node->mChildren[i]);
    }
    return total;
}

// Assimp's glTF reader drops triangles whose indices point past the
// vertices and says so only in its log. Such a file is broken, so we listen
// for that warning and refuse the whole model.
class DroppedFaceListener : public Assimp::LogStream {
public:
    void write(const char* message) override
    {
        if (message != nullptr && std::strstr(message, "out-of-range indices") != nullptr)
            heard = true;
    }
    bool heard = false;
};

DroppedFaceListener& droppedFaceListener()
{
    static DroppedFaceListener* const listener = [] {
        if (Assimp::DefaultLogger::isNullLogger())
            Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);  // no file, no console
        auto* made = new DroppedFaceListener;
        Assimp::DefaultLogger::get()->attachStream(made, Assimp::Logger::Warn);  // the logger owns it
        return made;
    }();
    return *listener;
}

// One line of text from whatever Assimp said: no control characters, bounded.
std::string oneLine(const std::string& text, std::size_t limit = 240)
{
    std::string out;
    for (char c : text) {
        if (out.size() >= limit)
            break;
        const unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

float channel(float value)
{
    if (!(value >= 0.f))   // also NaN
        return value != value ? 1.f : 0.f;
    return std::min(value, 1.f);
}

void readMaterial(const aiMaterial& material, const std::string& folder, ModelPart& part)
{
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0)
        return;  // Assimp's stand-in for "no material": leave the part white
    aiColor4D colour(1.f, 1.f, 1.f, 1.f);
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == aiReturn_SUCCESS)
        part.diffuse = {channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a)};
    // OBJ keeps transparency apart from the colour, glTF inside it; some
    // importers give both, so the smaller one counts.
    float opacity = 1.f;
    if (material.Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS)
        part.diffuse.a = std::min(part.diffuse.a, channel(opacity));
    // Taken only when an object asks for the file's material. Assimp gives
    // an MTL material all three (0 for what it leaves out), a glTF one its
    // emissive colour and a shininess from its roughness.
    aiColor4D specular(1.f, 1.f, 1.f, 1.f);
    if ((part.hasSpecular = material.Get(AI_MATKEY_COLOR_SPECULAR, specular) == aiReturn_SUCCESS))
        part.specular = {channel(specular.r), channel(specular.g), channel(specular.b), 1.f};
    aiColor4D emissive(0.f, 0.f, 0.f, 1.f);
    if ((part.hasEmissive = material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == aiReturn_SUCCESS))
        part.emissive = {channel(emissive.r), channel(emissive.g), channel(emissive.b), 1.f};
    float shininess = 30.f;
    if ((part.hasShininess = material.Get(AI_MATKEY_SHININESS, shininess) == aiReturn_SUCCESS))
        part.shininess = std::isfinite(shininess) ? std::clamp(shininess, 0.f, 128.f) : 30.f;

    aiString image;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &image) != aiReturn_SUCCESS
        && material.GetTexture(aiTextureType_BASE_COLOR, 0, &image) != aiReturn_SUCCESS)
        return;
    // "*N" names an image embedded in the file (a data URI or a .glb
    // buffer view): not drawn, the part keeps its colour.
    std::string relative;
    if (image.length > 0 && image.C_Str()[0] != '*' && normaliseInside(image.C_Str(), relative))
        part.texturePath = joinPath(folder, relative);
}

bool finite(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Scales normals to unit length. One of zero or non-finite length takes
// the normal of the first non-degenerate triangle that uses the vertex,
// and (0, 1, 0) when there is none, so lighting never sees a bad normal.
void fixNormals(ModelPart& part, std::vector<bool>& bad)
{
    for (std::size_t i = 0; i < part.vertices.size(); ++i) {
        ModelVertex& v = part.vertices[i];
        const double length = std::sqrt(double(v.nx) * v.nx + double(v.ny) * v.ny + double(v.nz) * v.nz);
        if (!std::isfinite(length) || length < 1e-12) {
            bad[i] = true;
            continue;
        }
        if (std::fabs(length - 1.0) > kUnitTolerance) {
            v.nx = static_cast<float>(v.nx / length);
            v.ny = static_cast<float>(v.ny / length);
            v.nz = static_cast<float>(v.nz / length);
        }
    }
    if (std::find(bad.begin(), bad.end(), true) == bad.end())
        return;
    for (std::size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        const ModelVertex& a = part.vertices[part.indices[t]];
        const ModelVertex& b = part.vertices[part.indices[t + 1]];
        const ModelVertex& c = part.vertices[part.indices[t + 2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double wx = double(c.x) - a.x, wy = double(c.y) - a.y, wz = double(c.z) - a.z;
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(length > 0) || !std::isfinite(length))
            continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t index = part.indices[t + k];
            if (!bad[index])
                continue;
            ModelVertex& v = part.vertices[index];
            v.nx = static_cast<float>(nx / length);
            v.ny = static_cast<float>(ny / length);
            v.nz = static_cast<float>(nz / length);
            bad[index] = false;
        }
    }
    for (std::size_t i = 0; i < part.vertices.size(); ++i)
        if (bad[i]) {
            part.vertices[i].nx = 0.f;
            part.vertices[i].ny = 1.f;
            part.vertices[i].nz = 0.f;
        }
}

// A node's place in the model: positions go through `m`, normals through
// `normals` (the inverse transpose, up to a positive factor), and a mirroring
// transform turns the triangles' winding around.
struct Placement {
    aiMatrix4x4 m;
    float normals[3][3];
    bool mirrored;
};

Placement placementOf(const aiMatrix4x4& m)
{
    Placement p{m, {}, false};
    const float a[3][3] = {{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}};
    // The cofactor matrix is det(a) times the inverse transpose and exists
    // even for a flattening (singular) transform.
    float cofactor[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    const float det = a[0][0] * cofactor[0][0] + a[0][1] * cofactor[0][1] + a[0][2] * cofactor[0][2];
    p.mirrored = det < 0;
    const float sign = p.mirrored ? -1.f : 1.f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.normals[r][c] = sign * cofactor[r][c];
    return p;
}

// The meshes Assimp read, each shown by the nodes that name it.
struct Instance {
    unsigned mesh;
    aiMatrix4x4 transform;
};

std::vector<Instance> instancesOf(const aiScene& scene)
{
    std::vector<Instance> instances;
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> pending;
    std::set<const aiNode*> seen;
    if (scene.mRootNode != nullptr)
        pending.emplace_back(scene.mRootNode, scene.mRootNode->mTransformation);
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            if (node->mMeshes[i] < scene.mNumMeshes)
                instances.push_back({node->mMeshes[i], transform});
        for (unsigned i = node->mNumChildren; i-- > 0;)
            if (node->mChildren[i] != nullptr)
                pending.emplace_back(node->mChildren[i], transform * node->mChildren[i]->mTransformation);
    }
    return instances;
}

// Finds vertices equal bit for bit, so that a file that repeats a corner
// for every face it belongs to (as OBJ files and Assimp's OBJ reader do)
// gives each distinct vertex once. Open addressing over indices into the
// part's vertex list.
class VertexTable {
public:
    explicit VertexTable(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * count)
            capacity *= 2;
        slots_.assign(capacity, kEmpty);
    }

    /// The index of `v` in `vertices`, appending it when it is new.
    uint32_t indexOf(const ModelVertex& v, std::vector<ModelVertex>& vertices)
    {
        uint32_t words[8];
        static_assert(sizeof words == sizeof v, "ModelVertex is eight floats");
        std::memcpy(words, &v, sizeof words);
        uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (uint32_t word : words)
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == kEmpty) {
                slots_[slot] = static_cast<uint32_t>(vertices.size());
                vertices.push_back(v);
                return slots_[slot];
            }
            if (std::memcmp(&vertices[slots_[slot]], &v, sizeof v) == 0)
                return slots_[slot];
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> slots_;
};

// Copies the meshes of a post-processed scene into parts, one per material,
// placing every mesh as each node that shows it says. Checks again what the
// renderer relies on: indices in range, finite numbers, the triangle limit.
ModelResult convert(const aiScene& scene, const std::string& folder, const std::string& recordedPath, bool materialsRead)
{
    auto data = std::make_shared<ModelData>();
    data->path = recordedPath;
    std::map<unsigned, std::size_t> partOfMaterial;
    std::vector<std::vector<bool>> badNormals;
    std::size_t triangles = 0;
    double radius = 0;

    for (const Instance& instance : instancesOf(scene)) {
        const aiMesh* mesh = scene.mMeshes[instance.mesh];
        if (mesh == nullptr || mesh->mVertices == nullptr || mesh->mFaces == nullptr)
            continue;
        if (mesh->mMaterialIndex >= scene.mNumMaterials)
            return failure("material inexistente");

        auto found = partOfMaterial.find(mesh->mMaterialIndex);
        if (found == partOfMaterial.end()) {
            found = partOfMaterial.emplace(mesh->mMaterialIndex, data->parts.size()).first;
            data->parts.emplace_back();
            badNormals.emplace_back();
            if (materialsRead)
                readMaterial(*scene.mMaterials[mesh->mMaterialIndex], folder, data->parts.back());
        }
        ModelPart& part = data->parts[found->second];
        std::vector<bool>& bad = badNormals[found->second];
        const Placement place = placementOf(instance.transform);

        const bool hasUv = mesh->HasTextureCoords(0);
        part.hasTexCoords = (part.vertices.empty() || part.hasTexCoords) && hasUv;
        // Vertices already in the part from another mesh are not looked at:
        // meshes rarely share corners, and the table stays small.
        VertexTable table(mesh->mNumVertices);
        std::vector<uint32_t> remap(mesh->mNumVertices);
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D p = place.m * mesh->mVertices[i];
            if (!finite(p.x, p.y, p.z))
                return failure("coordenadas não finitas");
            ModelVertex v{p.x, p.y, p.z, 0.f, 0.f, 0.f, 0.f, 0.f};
            if (mesh->mNormals != nullptr) {
                const aiVector3D& n = mesh->mNormals[i];
                v.nx = place.normals[0][0] * n.x + place.normals[0][1] * n.y + place.normals[0][2] * n.z;
                v.ny = place.normals[1][0] * n.x + place.normals[1][1] * n.y + place.normals[1][2] * n.z;
                v.nz = place.normals[2][0] * n.x + place.normals[2][1] * n.y + place.normals[2][2] * n.z;
            }
            if (hasUv) {
                v.u = mesh->mTextureCoords[0][i].x;
                v.v = mesh->mTextureCoords[0][i].y;
                if (!std::isfinite(v.u) || !std::isfinite(v.v))
                    return failure("coordenadas de textura não finitas");
            }
            radius = std::max(radius, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
            remap[i] = table.indexOf(v, part.vertices);
        }
        bad.resize(part.vertices.size(), false);

        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;  // points and lines left over: not drawn
            for (unsigned k = 0; k < 3; ++k)
                if (face.mIndices[k] >= mesh->mNumVertices)
                    return failure("índice além dos vértices");
            if (++triangles > ModelLimits::maxTriangles)
                return failure("mais de " + std::to_string(ModelLimits::maxTriangles) + " triângulos");
            const unsigned second = place.mirrored ? 2 : 1, third = place.mirrored ? 1 : 2;
            part.indices.push_back(remap[face.mIndices[0]]);
            part.indices.push_back(remap[face.mIndices[second]]);
            part.indices.push_back(remap[face.mIndices[third]]);
        }
    }

    // Parts in the file's material order, without empty ones.
    std::vector<ModelPart> parts;
    for (const auto& entry : partOfMaterial) {
        const std::size_t index = entry.second;
        if (data->parts[index].indices.empty())
            continue;
        fixNormals(data->parts[index], badNormals[index]);
        parts.push_back(std::move(data->parts[index]));
    }
    if (parts.empty())
        return failure("nenhum triângulo");
    if (radius > ModelLimits::maxRadius)
        return failure("coordenadas grandes demais");
    data->parts = std::move(parts);
    data->radius = static_cast<float>(radius);
    ModelResult result;
    result.model = std::move(data);
    return result;
}

// After reading (which validates the scene): polygons split into triangles,
// normals made where the file has none, points and lines dropped. The node
// hierarchy is applied by convert(), which also turns mirrored meshes.
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType;

// Parses `bytes` as the file `name`; with `allowFiles` the files it names
// are read from the folder of `name`.
ModelResult parse(const std::string& name, Bytes bytes, ModelFormat format, bool allowFiles)
{
    if (format == ModelFormat::Unknown)
        return failure("extensão não suportada (aceitas: .obj, .gltf, .glb)");
    if (bytes->empty())
        return failure("arquivo vazio");
    if (bytes->size() > ModelLimits::maxFileBytes)
        return failure("arquivo grande demais (limite " + std::to_string(ModelLimits::maxFileBytes) + " bytes)");
    const std::string wrongKind = checkKind(*bytes, format);
    if (!wrongKind.empty())
        return failure(wrongKind);

    try {
        Assimp::Importer importer;
        if (!keepOnlyImporter(importer, format))
            return failure("leitor do formato indisponível");
        auto* io = new GuardedIO(name, std::move(bytes), allowFiles);
        importer.SetIOHandler(io);  // the importer owns it from here
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kSmoothingAngleDegrees);

        // Read and validate first, then count before the post-processing
        // multiplies anything out.
        DroppedFaceListener& dropped = droppedFaceListener();
        dropped.heard = false;
        const aiScene* raw = importer.ReadFile(name, aiProcess_ValidateDataStructure);
        if (raw == nullptr)
            return failure("arquivo inválido: " + oneLine(importer.GetErrorString()));
        io->forgetModel();
        if (dropped.heard)
            return failure("índice além dos vértices");
        if (countTriangles(*raw, ModelLimits::maxTriangles) > ModelLimits::maxTriangles)
            return failure("mais de " + std::to_string(ModelLimits::maxTriangles) + " triângulos");
        const aiScene* scene = importer.ApplyPostProcessing(kPostProcessing);
        if (scene == nullptr)
            return failure("arquivo inválido: " + oneLine(importer.GetErrorString()));
        // An OBJ whose MTL could not be read gets stand-ins from Assimp for
        // the materials it names; those are no materials of the file's.
        const bool materialsRead = format != ModelFormat::Obj || io->sideFilesRead() > 0;
        return convert(*scene, folderOf(name), allowFiles ? name : std::string(), materialsRead);
    } catch (const std::bad_alloc&) {
        return failure("memória insuficiente");
    } catch (const std::exception& error) {
        return failure("erro ao ler: " + oneLine(error.what()));
    }
}

} // namespace

namespace Collections3d {

ModelResult parseModel(const void* data, std::size_t size, ModelFormat format)
{
    const char* name = format == ModelFormat::Obj ? "model.obj" : format == ModelFormat::Gltf ? "model.gltf" : "model.glb";
    if (size > ModelLimits::maxFileBytes)
        return failure("arquivo grande demais (limite " + std::to_string(ModelLimits::maxFileBytes) + " bytes)");
    try {
        const char* begin = static_cast<const char*>(data);
        auto bytes = std::make_shared<const std::vector<char>>(begin, begin + (data ? size : 0));
        return parse(name, std::move(bytes), format, false);
    } catch (const std::bad_alloc&) {
        return failure("memória insuficiente");
    }
}

ModelResult readModelFile(const std::string& path)
{
    const ModelFormat format = modelFormatOf(path);
    if (format == ModelFormat::Unknown)
        return failure("extensão não suportada (aceitas: .obj, .gltf, .glb)");
    try {
        auto bytes = std::make_shared<std::vector<char>>();
        switch (readWholeFile(path, ModelLimits::maxFileBytes, *bytes)) {
        case ReadStatus::Ok: break;
        case ReadStatus::Missing: return failure("arquivo não encontrado");
        case ReadStatus::NotRegular: return failure("não é um arquivo comum");
        case ReadStatus::TooBig:
            return failure("arquivo grande demais (limite " + std::to_string(ModelLimits::maxFileBytes) + " bytes)");
        case ReadStatus::Unreadable: return failure("sem permissão de leitura");
        }
        return parse(path, std::move(bytes), format, true);
    } catch (const std::bad_alloc&) {
        return failure("memória insuficiente");
    }
}

std::shared_ptr<const ModelData> loadModel(const std::string& path)
{
    // Built on first use, so loading works from any static initialiser.
    static std::map<std::string, std::shared_ptr<const ModelData>> cache;
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    ModelResult result = readModelFile(path);
    if (!result.model)
        std::printf("Erro ao carregar modelo: %s: %s; sem nova tentativa\n", oneLine(path, 1024).c_str(), result.error.c_str());
    cache.emplace(path, result.model);
    return result.model;
}

Mesh* Model::getMesh()
{
    kind = 7;
    return this;
}

std::vector<v3f> Model::getVertices()
{
    std::vector<v3f> positions;
    if (const auto model = data()) {
        positions.reserve(model->vertexCount());
        for (const ModelPart& part : model->parts)
            for (const ModelVertex& v : part.vertices)
                positions.push_back({v.x, v.y, v.z});
    }
    return positions;
}

std::vector<uint32_t> Model::getIndices()
{
    std::vector<uint32_t> indices;
    if (const auto model = data()) {
        indices.reserve(model->triangleCount() * 3);
        uint32_t offset = 0;
        for (const ModelPart& part : model->parts) {
            for (uint32_t index : part.indices)
                indices.push_back(offset + index);
            offset += static_cast<uint32_t>(part.vertices.size());
        }
    }
    return indices;
}

std::shared_ptr<const ModelData> Model::data() const
{
    return loadModel(path);
}

} // namespace Collections3d
