// Checks on a model file's bytes before Assimp sees them: files that are
// plainly of another kind, malformed OBJ text, OBJ indices past the
// vertices, more triangles than allowed, broken base64 data and GLB headers
// whose lengths do not match the file. Needs neither Assimp nor GL.
#pragma once

#include <brasslark/model_data.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Collections3d::modelreader {

/// What a first pass over an OBJ finds: the triangles its faces become,
/// whether every line that declares or uses vertex data is well formed, and
/// whether every face, line and point names positions, texture coordinates
/// and normals the file declares. Assimp checks indices too, but leaks the
/// meshes it has built when it finds a bad one in a later group, reads
/// malformed numbers its own way (so its vertex count can differ from the
/// lines), and builds millions of faces before anything can count them; this
/// pass keeps such files away from it. The count after parsing stays the
/// authoritative one.
struct ObjScan {
    std::size_t triangles = 0;     ///< polygons counted as the triangles they become
    bool wellFormed = true;        ///< every vertex, face, line and point line reads
    bool indicesInRange = true;    ///< every index names something declared
};

/// Scans OBJ text (stopping at the first malformed line).
ObjScan scanObj(const std::vector<char>& text);

/// Refuses bytes that are plainly not of the format named or that the
/// checks above find broken: the reason, in the engine's words, or empty
/// when the bytes may go on to Assimp. An OBJ holds text only, a .gltf
/// starts with a JSON object, a .glb with its magic word.
std::string checkKind(const std::vector<char>& bytes, ModelFormat format);

} // namespace Collections3d::modelreader
