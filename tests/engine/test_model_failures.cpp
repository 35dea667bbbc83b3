// Model files that fail: a table of broken files, each one line on the
// console, no model and no retry, and the formats known by extension.
#include <brasslark/canvas3d.h>
#include <brasslark/model.h>
#include "tools/model_shapes.h"

#include <SFML/Graphics.hpp>
#include <SFML/OpenGL.hpp>

#include <gtest/gtest.h>
#include "tests/support/canvas_pixels.h"
#include "tests/support/gl_window.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/model_fixture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace c3 = Collections3d;
namespace fs = std::filesystem;

namespace model_fixture {
namespace {

// ===========================================================================
// Failures: one line, no model, no retry. The checks on the bytes before
// Assimp reads them have their own table in test_model_checks.cpp; here one
// file for each of their reasons shows it reaching the console.

struct FailureCase {
    const char* name;
    std::function<std::string(const ScratchDir&)> make;   // writes the fixture, returns the model path
    // An empty string is found in every message at position 0, so such a case asks just for some
    // non-empty reason and leaves the wording open.
    const char* reason;                                   // part of the reason given
};

// Named in test listings by its name, not by its bytes (which hold addresses).
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Repeats one face over the same three vertices, so the size of the text depends on the face count
// alone: 24 bytes of vertices and 8 for each face. For 1,000,001 faces that is 8,000,032 bytes.
std::string objTriangles(std::size_t count)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + count * 8);
    for (std::size_t i = 0; i < count; ++i)
        text += "f 1 2 3\n";
    return text;
}

// The committed table with its buffer beside it, the buffer changed by `edit`.
std::string tableWith(const ScratchDir& dir, const std::function<void(std::string& json, std::string& bin)>& edit)
{
    std::string json = readBytes(committed("table.gltf"));
    std::string bin = readBytes(committed("table.bin"));
    edit(json, bin);
    // The buffer is written even when the edit emptied it. A case that points its uri elsewhere
    // therefore leaves an empty table.bin beside the model, which can't supply the geometry by
    // accident.
    dir.model("table.bin", bin);
    return dir.model("table.gltf", json);
}

const FailureCase kFailures[] = {
    {"Missing", [](const ScratchDir& d) { return d.models() + "/nothere.obj"; }, "file not found"},
    {"MissingFolder", [](const ScratchDir& d) { return d.models() + "/no/such/folder/model.glb"; }, "file not found"},
    {"Directory", [](const ScratchDir& d) { fs::create_directory(d.models() + "/folder.obj"); return d.models() + "/folder.obj"; },
        "not a regular file"},
    {"Fifo", [](const ScratchDir& d) { ::mkfifo((d.models() + "/pipe.gltf").c_str(), 0600); return d.models() + "/pipe.gltf"; },
        "not a regular file"},
    {"Unreadable", [](const ScratchDir& d) {
         const std::string path = d.model("locked.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
         ::chmod(path.c_str(), 0);
         return path;
     }, "no permission to read"},
    {"TooBig", [](const ScratchDir& d) {
         const std::string path = d.model("huge.obj", "v 0 0 0\n");
         fs::resize_file(path, c3::ModelLimits::maxFileBytes + 1);   // sparse: nothing is written
         return path;
     }, "file too large"},
    {"EmptyObj", [](const ScratchDir& d) { return d.model("empty.obj", ""); }, "empty file"},
    {"EmptyGltf", [](const ScratchDir& d) { return d.model("empty.gltf", ""); }, "empty file"},
    {"EmptyGlb", [](const ScratchDir& d) { return d.model("empty.glb", ""); }, "empty file"},
    {"OtherExtension", [](const ScratchDir& d) { return d.model("walls.png", png()); }, "extension not supported"},
    {"OtherModelFormat", [](const ScratchDir& d) { return d.model("model.fbx", "; FBX 7.4.0 project file\n"); }, "extension not supported"},
    {"NoExtension", [](const ScratchDir& d) { return d.model("model", "v 0 0 0\n"); }, "extension not supported"},
    {"TruncatedObj", [](const ScratchDir& d) { return d.model("cut.obj", readBytes(committed("house.obj")).substr(0, 150)); }, ""},
    {"TruncatedFace", [](const ScratchDir& d) { return d.model("cut.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2"); }, ""},
    {"TruncatedGltf", [](const ScratchDir& d) { return d.model("cut.gltf", readBytes(committed("table.gltf")).substr(0, 1000)); },
        "invalid file"},
    {"GlbBinChunkLongerThanFile", [](const ScratchDir& d) {
         // Assimp would allocate the four gigabytes this claims.
         std::string glb = readBytes(committed("table.glb"));
         // A GLB starts with a 12-byte header, then the JSON chunk: four bytes of length, four of
         // type, then its data from byte 20. Adding the length gives the start of the BIN chunk,
         // whose first field is its own length. Only the two low bytes are read, which is enough
         // while the JSON is under 65,536 bytes.
         const std::size_t bin = 20 + (static_cast<unsigned char>(glb[12]) | static_cast<unsigned char>(glb[13]) << 8);
         // Lengths are little-endian, so this is the highest byte: the chunk now claims at least
         // 0xf7000000 bytes, or 4,143,972,352, while the file keeps its real size.
         glb[bin + 3] = '\xf7';
         return d.model("long.glb", glb);
     }, "GLB with an inconsistent header"},
    {"GlbVersion1", [](const ScratchDir& d) {
         std::string glb = readBytes(committed("table.glb"));
         // The version is the little-endian number in bytes 4 to 7, so changing the low byte turns
         // 2 into 1.
         glb[4] = 1;
         return d.model("old.glb", glb);
     }, "GLB of a version not supported"},
    {"MalformedJson", [](const ScratchDir& d) { return d.model("bad.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [}"); },
        "invalid file"},
    {"GltfVersion1", [](const ScratchDir& d) { return d.model("old.gltf", "{\"asset\": {\"version\": \"1.0\"}}"); }, "invalid file"},
    {"GltfWithoutMeshes", [](const ScratchDir& d) {
         return d.model("bare.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": []}]}");
     }, ""},
    {"GltfBase64NotBase64", [](const ScratchDir& d) {
         // Assimp's decoder throws on the byte 0xb7 and leaks what it decoded.
         std::string json = gltfOf(kTriangle, kTriangleNormals, "{\"mesh\": 0}");
         // Four characters replace four, so the base64 text keeps its length and the stray byte is
         // the sole difference.
         replaceOnce(json, ";base64,AAAA", std::string(";base64,AA") + '\xb7' + "A");
         return d.model("bad.gltf", json);
     }, "invalid base64 data"},
    {"PngNamedObj", [](const ScratchDir& d) { return d.model("image.obj", png()); }, "not an OBJ"},
    {"PngNamedGltf", [](const ScratchDir& d) { return d.model("image.gltf", png()); }, "not a glTF"},
    {"PngNamedGlb", [](const ScratchDir& d) { return d.model("image.glb", png()); }, "not a GLB"},
    {"ObjWithoutTriangles", [](const ScratchDir& d) { return d.model("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\np 3\n"); }, ""},
    {"ObjFacePastVertices", [](const ScratchDir& d) { return d.model("past.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n"); },
        "index past the vertices"},
    {"ObjFaceWithWords", [](const ScratchDir& d) { return d.model("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 three\n"); },
        "malformed OBJ"},
    {"ObjNotFinite", [](const ScratchDir& d) { return d.model("inf.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
        "coordinates not finite"},
    {"ObjTooFar", [](const ScratchDir& d) { return d.model("far.obj", "v 2e18 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); },
        "coordinates too large"},
    {"ObjTooManyFaces", [](const ScratchDir& d) {
         // Takes the count from the limit itself, plus one, while the expected reason spells out
         // 1000000: changing the limit means changing that text too.
         return d.model("many.obj", objTriangles(c3::ModelLimits::maxTriangles + 1));
     }, "more than 1000000 triangles"},
    {"GltfTooManyInstances", [](const ScratchDir& d) {
         // 1,000 triangles shown by 1,001 nodes: small file, too many triangles.
         std::vector<float> positions;
         for (int i = 0; i < 1000; ++i)
             positions.insert(positions.end(), {0, 0, float(i), 1, 0, float(i), 0, 1, float(i)});
         std::string nodes = "{\"children\": [";
         // Node 0 is the parent and nodes 1 to 1001 are its children. 1,000 x 1,001 gives
         // 1,001,000 triangles once each node gets its copy; with 1,000 children the total would
         // be exactly 1,000,000 and not over the limit.
         for (int i = 1; i <= 1001; ++i)
             nodes += (i > 1 ? ", " : "") + std::to_string(i);
         nodes += "]}";
         for (int i = 1; i <= 1001; ++i)
             nodes += ", {\"mesh\": 0}";
         return d.model("crowd.gltf", gltfOf(positions, {}, nodes));
     }, "more than 1000000 triangles"},
    {"GltfIndexPastVertices", [](const ScratchDir& d) {
         // The buffer keeps its length and the JSON is untouched, so all sizes still agree and
         // just the value of one index is wrong.
         return tableWith(d, [](std::string&, std::string& bin) { bin[768] = 99; });   // first index of the top
     }, "index past the vertices"},
    {"GltfBufferTooShort", [](const ScratchDir& d) {
         // Cuts the buffer before byte 768, where the case above changes its first index, while
         // the JSON still states the full length.
         return tableWith(d, [](std::string&, std::string& bin) { bin.resize(600); });
     }, "invalid file"},
    {"GltfAccessorPastItsView", [](const ScratchDir& d) {
         return tableWith(d, [](std::string& json, std::string&) {
             // A VEC3 of floats takes 12 bytes, so the accessor grows from 288 bytes to 28,800
             // while its view stays as long as before.
             replaceOnce(json, "\"count\": 24, \"type\": \"VEC3\"}", "\"count\": 2400, \"type\": \"VEC3\"}");
         });
     }, "invalid file"},
    {"GltfBufferMissing", [](const ScratchDir& d) {
         const std::string path = tableWith(d, [](std::string&, std::string&) {});
         fs::remove(d.models() + "/table.bin");
         return path;
     }, "invalid file"},
    {"GltfBufferAboveTheFolder", [](const ScratchDir& d) {
         // A good buffer sits one level above the model's folder, exactly where the uri leads.
         // Were the uri followed, the table would load and the test would fail, so the case shows
         // a refusal and not merely a file that isn't there.
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"../table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferAbsolute", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"" + d.root() + "/table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferFileUrl", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"file://" + d.root() + "/table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    // The same with backslashes, as Windows tools write paths (JSON escapes each).
    {"GltfBufferAboveTheFolderWithBackslashes", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             // Two levels of escaping: the C++ literal puts two backslashes into the JSON, which
             // stand for one in the name, ..\table.bin.
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"..\\\\table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferAbsoluteWithBackslashes", [](const ScratchDir& d) {
         writeBytes(d.root() + "/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [&d](std::string& json, std::string& bin) {
             std::string escaped;
             // The path is known only at run time, so its backslashes are doubled here and not in
             // a literal. Left single, they would form other JSON escapes or invalid ones, and the
             // case would fail for that reason instead.
             for (char c : backslashed(d.root() + "/table.bin"))
                 escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"" + escaped + "\"");
             bin.clear();
         });
     }, "invalid file"},
    {"GltfBufferOnADrive", [](const ScratchDir& d) {
         // Where the drive letter read as a folder would lead.
         fs::create_directory(d.models() + "/C:");
         // A good buffer waits at models/C:/table.bin. If the backslash became a slash and C:
         // passed for a folder name, the table would load and the test would fail.
         writeBytes(d.models() + "/C:/table.bin", readBytes(committed("table.bin")));
         return tableWith(d, [](std::string& json, std::string& bin) {
             replaceOnce(json, "\"uri\": \"table.bin\"", "\"uri\": \"C:\\\\table.bin\"");
             bin.clear();
         });
     }, "invalid file"},
};

class ModelFailures : public testing::TestWithParam<FailureCase> {};

// Each case goes through readModelFile, then twice through loadModel, then parseModel. The first
// call must keep its result out of the cache, or the loadModel after it would print nothing.
TEST_P(ModelFailures, OneLineNoModelNoRetry)
{
    const FailureCase& c = GetParam();
    if (std::strcmp(c.name, "Unreadable") == 0 && ::geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    ScratchDir dir;
    const std::string path = c.make(dir);

    c3::ModelResult direct;
    // readModelFile hands the reason back in its result and leaves the console alone; printing is
    // left to loadModel.
    EXPECT_EQ(consoleOf([&] { direct = c3::readModelFile(path); }), "");
    EXPECT_FALSE(direct.model);
    EXPECT_NE(direct.error, "");
    EXPECT_NE(direct.error.find(c.reason), std::string::npos) << direct.error;
    EXPECT_EQ(direct.error.find('\n'), std::string::npos);

    std::shared_ptr<const c3::ModelData> cached;
    EXPECT_EQ(consoleOf([&] { cached = c3::loadModel(path); }),
        "Cannot load model: " + path + ": " + direct.error + "; not tried again\n");
    EXPECT_FALSE(cached);
    EXPECT_EQ(consoleOf([&] { cached = c3::loadModel(path); }), "");
    EXPECT_FALSE(cached);

    // The same bytes from memory fail too, whatever the file system said.
    const std::string bytes = fs::is_regular_file(path) && ::access(path.c_str(), R_OK) == 0 && fs::file_size(path) < (1u << 26)
        ? readBytes(path) : std::string();
    // For a path that is missing, a folder, a pipe, unreadable or of 64 MiB and more, bytes is
    // empty and this shows that zero bytes give no model. The conditions come before the read
    // because opening the pipe would wait for a writer, and file_size throws on a missing path.
    // The message isn't compared, since another check may answer when there is no file.
    const c3::ModelResult fromMemory = c3::parseModel(bytes.data(), bytes.size(), c3::modelFormatOf(path));
    EXPECT_FALSE(fromMemory.model);
}

INSTANTIATE_TEST_SUITE_P(Files, ModelFailures, testing::ValuesIn(kFailures),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ModelFailures, MessageIsOneLineWhateverThePath)
{
    ScratchDir dir;
    // No file is created. The line feed and the carriage return each come out as one space while
    // the rest of the path stays; raw, they would split the message on the console.
    const std::string path = dir.models() + "/two\nlines\r.obj";
    const std::string out = consoleOf([&] { EXPECT_FALSE(c3::loadModel(path)); });
    EXPECT_EQ(out, "Cannot load model: " + dir.models() + "/two lines .obj: file not found; not tried again\n");
}

TEST(ModelFormats, KnownByExtensionInAnyCase)
{
    const struct {
        const char* path;
        c3::ModelFormat format;
    } cases[] = {
        {"a.obj", c3::ModelFormat::Obj}, {"dir/A.OBJ", c3::ModelFormat::Obj}, {"a.gltf", c3::ModelFormat::Gltf},
        {"a.GlTf", c3::ModelFormat::Gltf}, {"a.glb", c3::ModelFormat::Glb}, {"a.obj.png", c3::ModelFormat::Unknown},
        {"obj", c3::ModelFormat::Unknown}, {"dir.obj/model", c3::ModelFormat::Unknown}, {"a.", c3::ModelFormat::Unknown},
        {"", c3::ModelFormat::Unknown}, {"a.objx", c3::ModelFormat::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c3::modelFormatOf(c.path), c.format) << c.path;
}


} // namespace
} // namespace model_fixture
