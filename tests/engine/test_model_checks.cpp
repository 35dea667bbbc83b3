// Tests of the checks on a model file's bytes before Assimp sees them, apart
// from Assimp: what passes (the committed models, OBJ text in the forms
// files use), the triangles an OBJ's faces become, and a table of what is
// refused with which reason. test_model_failures.cpp shows the reasons reaching the
// console through the loader.
#include "model/model_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace c3 = Collections3d;
namespace mr = Collections3d::modelreader;

namespace {

// A path that can't be opened gives an empty string rather than an error, because streaming from
// the unopened buffer inserts nothing. Callers have to notice that themselves, which is why the
// tests assert that the bytes are not empty before checking them.
std::string readBytes(const std::string& path)
{
    // Binary mode keeps each byte as stored. Text mode on Windows would turn CRLF into LF and
    // change the byte count, and a GLB's header states its length in bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The path is relative, so the tests need a working directory that holds assets/models.
std::string committed(const std::string& name) { return readBytes("assets/models/" + name); }

// Lets the cases be written as strings, NUL bytes included, while the checker takes a vector of
// char. The result is the reason for refusing, and an empty string means the bytes passed.
std::string checkKind(const std::string& bytes, c3::ModelFormat format)
{
    // The qualification is needed: unqualified, the name would find this wrapper, which takes a
    // string.
    return mr::checkKind(std::vector<char>(bytes.begin(), bytes.end()), format);
}

// Four bytes, lowest first, whatever the byte order of the machine, as GLB stores its integers.
// word(12) gives 0c 00 00 00. The zero bytes survive because the string grows by single
// characters, not from a C string.
std::string word(uint32_t value)
{
    std::string out;
    for (int k = 0; k < 4; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xff);
    return out;
}

// A GLB of version 2: the JSON chunk (padded to four bytes with spaces) and,
// when given, a BIN chunk.
std::string glbOf(std::string json, const std::string& bin = "")
{
    // The padding comes before the length is taken, so the chunk length counts the spaces: "{}"
    // becomes four bytes and is declared as 4.
    while (json.size() % 4 != 0)
        json += ' ';
    std::string chunks = word(static_cast<uint32_t>(json.size())) + "JSON" + json;
    // The explicit count of 4 keeps the NUL that ends the chunk type; a plain literal would stop
    // after "BIN". The data is not padded here, so callers pass a multiple of four bytes.
    if (!bin.empty())
        chunks += word(static_cast<uint32_t>(bin.size())) + std::string("BIN\0", 4) + bin;
    // The total covers the 12 byte header as well as the chunks: glbOf("{}", "abcd") is 12 + 12 +
    // 12 = 36 bytes. Cases that damage a GLB rely on the resulting offsets: total length at 8,
    // JSON chunk length at 12, chunk type at 16, JSON text at 20.
    return "glTF" + word(2) + word(static_cast<uint32_t>(12 + chunks.size())) + chunks;
}

// Three vertices and no face, ending in a line break so that cases can append lines directly.
// Indices 1 to 3 are valid after it, and the next "v" line becomes vertex 4.
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// `count` quads over the same four corners.
std::string objQuads(std::size_t count)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // Each face line is 10 bytes with its line break. Near the triangle limit the text runs to
    // about five million bytes, so the space is taken once instead of regrown.
    text.reserve(text.size() + count * 10);
    for (std::size_t i = 0; i < count; ++i)
        text += "f 1 2 3 4\n";
    return text;
}

// ===========================================================================
// What passes

TEST(ModelChecks, PassWhatFilesHold)
{
    // Every entry must come back with an empty reason. The entry at the triangle limit pairs with
    // ObjTooManyPolygonTriangles, which has one quad more, so together they pin the limit from
    // both sides.
    const struct {
        const char* what;
        c3::ModelFormat format;
        std::string bytes;
    } cases[] = {
        {"the committed OBJ", c3::ModelFormat::Obj, committed("house.obj")},
        {"the committed glTF", c3::ModelFormat::Gltf, committed("table.gltf")},
        {"the committed GLB", c3::ModelFormat::Glb, committed("table.glb")},
        {"CRLF line ends, tabs, comments, blank lines", c3::ModelFormat::Obj,
            "# made by hand\r\n\r\nv\t0 0 0\r\nv 1 0 0\r\n  # a comment\r\nv 0 1 0\r\n\r\nf 1 2 3\r\n"},
        {"positions with w or a colour, 1 to 3 texture numbers", c3::ModelFormat::Obj,
            "v 0 0 0 1\nv 1 0 0 1 0 0\nv 0 1 0\nvt 0\nvt 0 1\nvt 0 1 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n"},
        {"corners with texture coordinates or normals only", c3::ModelFormat::Obj,
            kTriangle + "vt 0 0\nvn 0 0 1\nf 1/1 2/1 3/1\nf 1//1 2//1 3//1\n"},
        {"indices counted back from the last, and signed", c3::ModelFormat::Obj, kTriangle + "f -3 -2 -1\nf +1 +2 +3\n"},
        {"numbers in every written form", c3::ModelFormat::Obj, "v 1e-3 -.5 5.\nv +2E+2 0.25e1 -0\nv 0 1 0\nf 1 2 3\n"},
        {"a face continued on the next line", c3::ModelFormat::Obj, kTriangle + "v 1 1 0\nf 1 2 \\\n 3 4\n"},
        {"objects, groups, smoothing, materials, lines and points", c3::ModelFormat::Obj,
            "mtllib m.mtl\no thing\ng part\ns off\nusemtl red\n" + kTriangle + "f 1 2 3\nl 1 2 3\np 1\n"},
        {"no line break at the end", c3::ModelFormat::Obj, kTriangle + "f 1 2 3"},
        {"exactly as many triangles as allowed", c3::ModelFormat::Obj, objQuads(c3::ModelLimits::maxTriangles / 2)},
        {"a glTF after a byte order mark and blanks", c3::ModelFormat::Gltf, "\xef\xbb\xbf \r\n\t{\"asset\": {\"version\": \"2.0\"}}"},
        {"a glTF with clean base64 data", c3::ModelFormat::Gltf,
            "{\"buffers\": [{\"uri\": \"data:application/octet-stream;base64,AAECAw==\"}]}"},
        {"a GLB without a BIN chunk", c3::ModelFormat::Glb, glbOf("{\"asset\": {\"version\": \"2.0\"}}")},
        {"a GLB with a BIN chunk", c3::ModelFormat::Glb, glbOf("{}", "abcd")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops on a committed file that could not be read, which would otherwise look like a
        // fault in the checks.
        ASSERT_FALSE(c.bytes.empty());
        EXPECT_EQ(checkKind(c.bytes, c.format), "");
    }
}

// A face of n corners counts as n - 2 triangles. In the third case five corners give 3 and the
// triangle after them 1, so 4 in all; a face continued over a line break counts once, by all its
// corners.
TEST(ModelChecks, TrianglesAreCountedAsFacesBecomeThem)
{
    const struct {
        std::string text;
        std::size_t triangles;
    } cases[] = {
        {kTriangle + "f 1 2 3\n", 1},
        {kTriangle + "v 1 1 0\nf 1 2 4 3\n", 2},
        {kTriangle + "v 1 1 0\nv 2 2 0\nf 1 2 5 4 3\nf 1 2 3\n", 4},
        {kTriangle + "v 1 1 0\nf 1 2 \\\n 4 3\n", 2},
        // Lines and points are not drawn.
        {kTriangle + "l 1 2 3\np 1 2\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The scan is called directly because checkKind returns only a reason, not the count.
        const mr::ObjScan scan = mr::scanObj(std::vector<char>(c.text.begin(), c.text.end()));
        // Both flags are checked beside the count, so a matching number can't hide text that the
        // scan found faulty.
        EXPECT_TRUE(scan.wellFormed);
        EXPECT_TRUE(scan.indicesInRange);
        EXPECT_EQ(scan.triangles, c.triangles);
    }
}

// ===========================================================================
// What is refused

struct Refusal {
    // Becomes part of the GoogleTest name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    c3::ModelFormat format;
    // A function rather than a string, so files are read and the large OBJ is built only when the
    // case runs, not while the table is initialised.
    std::function<std::string()> bytes;
    // Compared as whole text, so rewording a message in the checks means changing it here too.
    const char* reason;   // exactly
};

// Named in test listings by its name, not by its bytes (which hold addresses).
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

const Refusal kRefusals[] = {
    // Another kind of file.
    {"BinaryGarbageObj", c3::ModelFormat::Obj, [] {
         std::string garbage;
         // The same bytes on every run. 251 is prime and does not divide 7919, so the values go
         // through all of 0 to 250, starting with a NUL.
         for (int i = 0; i < 4096; ++i)
             garbage += static_cast<char>((i * 7919) % 251);
         return garbage;
     }, "not an OBJ (binary data)"},
    {"ObjWithANulByte", c3::ModelFormat::Obj, [] { return kTriangle + std::string("f 1 2 3\0", 8); }, "not an OBJ (binary data)"},
    {"JsonArrayNamedGltf", c3::ModelFormat::Gltf, [] { return std::string(" \n[{\"asset\": {}}]"); }, "not a glTF (JSON expected)"},
    {"BlanksNamedGltf", c3::ModelFormat::Gltf, [] { return std::string("\xef\xbb\xbf  \n"); }, "not a glTF (JSON expected)"},
    {"GltfNamedGlb", c3::ModelFormat::Glb, [] { return committed("table.gltf"); }, "not a GLB (no glTF signature)"},
    {"GlbShorterThanItsHeader", c3::ModelFormat::Glb, [] { return std::string("glTF") + word(2); }, "not a GLB (no glTF signature)"},
    {"UnknownFormat", c3::ModelFormat::Unknown, [] { return committed("house.obj"); }, "format not supported"},

    // GLB headers: Assimp believes the lengths they give and allocates them.
    {"TruncatedGlb", c3::ModelFormat::Glb, [] { return committed("table.glb").substr(0, 1800); }, "GLB with an inconsistent header"},
    {"GlbHeaderOnly", c3::ModelFormat::Glb, [] { return committed("table.glb").substr(0, 12); }, "GLB with an inconsistent header"},
    {"GlbJsonChunkLongerThanFile", c3::ModelFormat::Glb, [] {
         std::string glb = committed("table.glb");
         // Makes the declared length at least 0x7f7f7f, over eight million bytes, while the
         // header's total stays as it was.
         glb[12] = glb[13] = glb[14] = '\x7f';   // the JSON chunk's length
         return glb;
     }, "GLB with an inconsistent header"},
    {"GlbJsonChunkNotOfWholeWords", c3::ModelFormat::Glb, [] {
         // Already four bytes long, so nothing is padded and the chunk length is 4.
         std::string glb = glbOf("{}  ");
         // Changes the low byte of the chunk length from 4 to 3. The total at offset 8 still
         // matches the file, so the odd chunk length is what is wrong.
         glb[12] = 3;
         return glb;
     }, "GLB with an inconsistent header"},
    {"GlbFirstChunkNotJson", c3::ModelFormat::Glb, [] {
         std::string glb = glbOf("{}  ");
         glb.replace(16, 4, "BIN");
         return glb;
     }, "GLB with an inconsistent header"},
    {"GlbBinChunkHeaderCut", c3::ModelFormat::Glb, [] {
         std::string glb = glbOf("{}") + "abc";
         // Rewrites the total from 24 to 27 so that it agrees with the file. What remains wrong is
         // the three byte tail, too short for the eight byte header of a chunk.
         glb.replace(8, 4, word(static_cast<uint32_t>(glb.size())));
         return glb;
     }, "GLB with an inconsistent header"},
    {"GlbLengthNotTheFiles", c3::ModelFormat::Glb, [] { return committed("table.glb") + "    "; }, "GLB with an inconsistent header"},
    {"GlbBase64NotBase64", c3::ModelFormat::Glb, [] {
         // glbOf keeps the header consistent, so the base64 data is the only fault. The literal is
         // split after \xb7 because the A that follows is itself a hex digit and would be read
         // into the escape.
         return glbOf("{\"buffers\": [{\"uri\": \"data:application/octet-stream;base64,AA\xb7" "A\"}]}");
     }, "invalid base64 data"},
    {"GltfBase64WithBlanks", c3::ModelFormat::Gltf, [] {
         // The data of the accepted glTF case with one blank put inside it.
         return std::string("{\"buffers\": [{\"uri\": \"data:application/octet-stream;base64,AAEC Aw==\"}]}");
     }, "invalid base64 data"},

    // OBJ indices past what the file declares.
    {"ObjRelativeFacePastVertices", c3::ModelFormat::Obj, [] { return kTriangle + "f -1 -2 -4\n"; }, "index past the vertices"},
    {"ObjRelativeFaceBeforeItsVertices", c3::ModelFormat::Obj, [] {
         // Relative indices count from the vertices declared so far. With two at the face, -3
         // points before the first, although the third vertex follows on the next line.
         return std::string("v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n");
     }, "index past the vertices"},
    {"ObjFaceIndexZero", c3::ModelFormat::Obj, [] { return kTriangle + "f 0 1 2\n"; }, "index past the vertices"},
    {"ObjLaterGroupPastVertices", c3::ModelFormat::Obj, [] {
         // Assimp has built the first group's mesh when it meets the second's bad face.
         return std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng a\nf 1 2 3\ng b\nf 3 4 5\n");
     }, "index past the vertices"},
    {"ObjContinuedFacePastVertices", c3::ModelFormat::Obj, [] { return kTriangle + "f 1 2 3 \\\n 9\n"; }, "index past the vertices"},
    {"ObjTexCoordPastEnd", c3::ModelFormat::Obj, [] { return kTriangle + "vt 0 0\nf 1/1 2/1 3/2\n"; }, "index past the vertices"},
    {"ObjNormalPastEnd", c3::ModelFormat::Obj, [] { return kTriangle + "vn 0 0 1\nf 1//1 2//1 3//7\n"; }, "index past the vertices"},
    {"ObjLinePastVertices", c3::ModelFormat::Obj, [] { return kTriangle + "f 1 2 3\nl 1 9\n"; }, "index past the vertices"},
    {"ObjPointPastVertices", c3::ModelFormat::Obj, [] { return kTriangle + "f 1 2 3\np 4\n"; }, "index past the vertices"},

    // Malformed OBJ lines.
    {"ObjMalformedNumbers", c3::ModelFormat::Obj, [] {
         // Read its own way by Assimp ("5-1" as two numbers), the count of vertices would not be the lines'.
         return std::string("v 0 0 0\nv 1 0 0\nv -0.1  5-1\nvn 0.7&1 0 0\nf 1 2 3\n");
     }, "malformed OBJ"},
    {"ObjVertexWithTwoNumbers", c3::ModelFormat::Obj, [] { return std::string("v 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"); }, "malformed OBJ"},
    {"ObjVertexWithFiveNumbers", c3::ModelFormat::Obj, [] { return kTriangle + "v 0 0 0 1 1\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjTexCoordWithFourNumbers", c3::ModelFormat::Obj, [] { return kTriangle + "vt 0 0 0 0\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjNormalWithTwoNumbers", c3::ModelFormat::Obj, [] { return kTriangle + "vn 0 1\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjExponentWithoutDigits", c3::ModelFormat::Obj, [] { return kTriangle + "v 1e 0 0\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjKeywordRunOn", c3::ModelFormat::Obj, [] {
         // Assimp reads "l1 2" as a line through vertices 1 and 2.
         return kTriangle + "f 1 2 3\ng s\nl1 9\n";
     }, "malformed OBJ"},
    {"ObjTexCoordKeywordRunOn", c3::ModelFormat::Obj, [] { return kTriangle + "vt0 0\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjFaceWithTwoCorners", c3::ModelFormat::Obj, [] { return kTriangle + "f 1 2\nf 1 2 3\n"; }, "malformed OBJ"},
    {"ObjLineWithOneCorner", c3::ModelFormat::Obj, [] { return kTriangle + "f 1 2 3\nl 1\n"; }, "malformed OBJ"},
    {"ObjCornerWithFourParts", c3::ModelFormat::Obj, [] { return kTriangle + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2 3\n"; }, "malformed OBJ"},
    {"ObjCornerWithLetters", c3::ModelFormat::Obj, [] { return kTriangle + "f 1/a 2 3\n"; }, "malformed OBJ"},

    // Too many triangles, counted before Assimp builds them.
    {"ObjTooManyPolygonTriangles", c3::ModelFormat::Obj, [] {
         // Polygons count as the triangles they become.
         return objQuads(c3::ModelLimits::maxTriangles / 2 + 1);
     }, "more than 1000000 triangles"},
};

class ModelRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(ModelRefusals, WithTheirReason)
{
    const Refusal& c = GetParam();
    // Built once and kept, since each call would read the file or build the text again.
    const std::string bytes = c.bytes();
    // An empty input could be refused for the very reason expected, and the case would pass
    // without testing its bytes.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(checkKind(bytes, c.format), c.reason);
}

// The function turns each entry's name into the last part of the test name, as in
// Bytes/ModelRefusals.WithTheirReason/TruncatedGlb, so one case can be picked with a filter and
// keeps its name when the table is reordered.
INSTANTIATE_TEST_SUITE_P(Bytes, ModelRefusals, testing::ValuesIn(kRefusals),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
