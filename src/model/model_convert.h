// A scene as Assimp read it, turned into the ModelData the renderer draws:
// one part per material with its colour and image, every mesh placed as the
// nodes that show it say, corners repeated per face made one vertex, normals
// of unit length, and what the renderer relies on checked once more.
#pragma once

#include <brasslark/model_data.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct aiNode;
struct aiScene;

namespace Collections3d::modelreader {

/// Finds the file an image name inside the model stands for (see
/// ModelFolder::find); false when the name is refused.
using ImageFinder = std::function<bool(const std::string& named, std::string& path)>;

/// Where the vertices of one mesh, as one node shows it, went: vertex i of
/// the mesh is vertex first + i of the part.
struct PlacedInstance {
    unsigned mesh = 0;               ///< index in the scene's meshes
    const aiNode* node = nullptr;    ///< the node that shows it
    std::size_t part = 0;            ///< index in ModelData::parts
    std::uint32_t first = 0;         ///< where its vertices start in the part
};

/// Copies the meshes of a post-processed scene into parts, one per material,
/// placing every mesh as each node that shows it says. Checks again what the
/// renderer relies on: indices in range, finite numbers, the triangle limit.
/// `recordedPath` becomes the model's path; with `materialsRead` false the
/// scene's materials are Assimp's stand-ins and every part stays white.
/// With `placed` (for a model to animate), no two vertices are merged and
/// every mesh instance's place in the parts is listed there.
ModelResult convert(const aiScene& scene, const ImageFinder& findImage, const std::string& recordedPath, bool materialsRead,
    std::vector<PlacedInstance>* placed = nullptr);

} // namespace Collections3d::modelreader
