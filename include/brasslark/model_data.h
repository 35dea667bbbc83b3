/// \file
/// What a model file holds once read: plain vertex and index lists per
/// material, the file's materials, and (for an animated glTF) its rig. How
/// models are read: Wavefront OBJ (with its MTL) and glTF 2.0 (.gltf with
/// its buffers, .glb), through Assimp, with a process-wide cache by path. No
/// scene in here: the mesh that shows a model is Collections3d::Model
/// (model.h).
#pragma once

#include "color.h"
#include "datafolders.h"
#include "math3d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Collections3d {

struct ModelRig;

/// One vertex of a loaded model, in the model's object space.
struct ModelVertex {
    float x;     ///< position
    float y;     ///< position
    float z;     ///< position
    float nx;    ///< unit normal
    float ny;    ///< unit normal
    float nz;    ///< unit normal
    float u;     ///< texture coordinate; 0 when the file has none
    float v;     ///< texture coordinate, 0 at the image's bottom row; 0 when the file has none
};

/// A part of a model drawn with one material: indexed triangles.
struct ModelPart {
    std::vector<ModelVertex> vertices;   ///< every distinct vertex once
    std::vector<uint32_t> indices;   ///< three per triangle, each < vertices.size()
    Color diffuse;                   ///< the material's diffuse colour; opaque white when it has none
    std::string texturePath;         ///< the material's diffuse image as a path on disk, found in the model's folder or below; empty if none
    bool hasTexCoords = false;       ///< whether u, v come from the file
    /// The material's specular colour, shininess (0..128) and emissive
    /// colour, used when the object asks for the file's material
    /// (Texture::useFileMaterial) and the file gives them.
    Color specular{1, 1, 1, 1};
    float shininess = 30;            ///< see specular
    Color emissive{0, 0, 0, 1};      ///< see specular
    bool hasSpecular = false;        ///< the file gives `specular`
    bool hasShininess = false;       ///< the file gives `shininess`
    bool hasEmissive = false;        ///< the file gives `emissive`
};

/// A parsed model, shared by every object that shows it.
struct ModelData {
    std::string path;                ///< the file it was read from: the path given, or its copy in a data folder (empty when parsed from memory)
    std::vector<ModelPart> parts;    ///< one per material, in the file's material order
    float radius = 0;                ///< largest distance of any vertex from the object-space origin (for culling)
    /// The animations and what they move, for a glTF that has animations
    /// (then `parts` hold the rest pose, every mesh's vertices kept apart);
    /// null for a still model, whose parts are exactly as the file places them.
    std::shared_ptr<const ModelRig> rig;

    /// Triangles over all parts.
    std::size_t triangleCount() const;
    /// Vertices over all parts.
    std::size_t vertexCount() const;
};

/// The file formats a model can be read from.
enum class ModelFormat {
    Unknown,     ///< anything else: refused
    Obj,         ///< Wavefront OBJ text, materials from the MTL files it names
    Gltf,        ///< glTF 2.0 JSON, buffers and images in files beside it or in data URIs
    Glb,         ///< glTF 2.0 binary container
};

/// The format a path names by its extension (.obj, .gltf, .glb, in any letter case).
ModelFormat modelFormatOf(const std::string& path);

/// Limits that keep a hostile or broken file from exhausting the process.
struct ModelLimits {
    /// Largest model file, and largest file it names (MTL, buffer), in bytes.
    static constexpr std::size_t maxFileBytes = std::size_t{64} << 20;
    /// Largest sum of the bytes of every file a model names.
    static constexpr std::size_t maxTotalBytes = std::size_t{256} << 20;
    /// Most triangles a model may have, counted before post-processing
    /// (polygons as the triangles they become, meshes once per node that shows them).
    static constexpr std::size_t maxTriangles = 1000000;
    /// Farthest a vertex may lie from the origin, so that squared distances
    /// still fit in a float (in any pose of an animation too).
    static constexpr float maxRadius = 1e18f;
    /// Most nodes an animated model may have.
    static constexpr std::size_t maxNodes = 65536;
    /// Most joints (distinct joint and bind matrix pairs over all meshes,
    /// a mesh without a skin counting as one joint) an animated model may have.
    static constexpr std::size_t maxJoints = 1024;
    /// Most animations a model may have.
    static constexpr std::size_t maxAnimations = 1024;
    /// Most keys over every track of every animation.
    static constexpr std::size_t maxKeys = 4000000;
    /// Most morph targets one mesh may have.
    static constexpr std::size_t maxMorphTargets = 64;
    /// Most vertices over every morph target of every mesh.
    static constexpr std::size_t maxMorphVertices = 4000000;
};

/// The outcome of reading a model without the cache: the model, or why it failed.
struct ModelResult {
    std::shared_ptr<const ModelData> model;   ///< null on failure
    std::string error;                        ///< one line, empty on success
    /// One line when the model was read but its animations could not be
    /// used (the model is then still, exactly as one without them); empty otherwise.
    std::string animationError;
};

/// Parses a model held in memory. `format` says how to read it; the bytes
/// may name no other file (an OBJ's MTL, a glTF's buffer files are refused;
/// data URIs and .glb chunks work). Prints nothing; never throws.
ModelResult parseModel(const void* data, std::size_t size, ModelFormat format);

/// Reads a model file without the cache. A path the working directory does
/// not hold is read from a data folder that does (DataFolders). Files it
/// names are read only from the folder of the file read and below; a
/// backslash in their names separates folders, and a name that differs from
/// a file only in letter case finds it. Prints nothing; never throws.
ModelResult readModelFile(const std::string& path);

/// Loads a model through the process-wide cache, keyed by path compared byte for byte.
/// Failures are cached as well: reported once, never retried. On a failure
/// writes "Cannot load model: <path>: <reason>; not tried again" (an error
/// through the Log) and returns null; a model whose animations cannot be
/// used writes "Cannot load the animations of model: <path>: <reason>;
/// model without animations" (a warning) and comes back still. Not thread-safe, like the
/// rest of the 3D canvas.
std::shared_ptr<const ModelData> loadModel(const std::string& path);

} // namespace Collections3d
