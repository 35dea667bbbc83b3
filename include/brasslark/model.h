/// \file
/// Meshes loaded from model files: Wavefront OBJ (with its MTL) and glTF 2.0
/// (.gltf with its buffers, .glb). What a file holds and how it is read are
/// in model_data.h; parsed models are cached by path for the whole run and
/// shared by every object that shows them; a file that failed is reported
/// once and never read again.
#pragma once

#include "model_data.h"
#include "scene3d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Collections3d {

/// A mesh loaded from a model file (OBJ with MTL, glTF 2.0 .gltf/.glb).
class Model : public Mesh {
public:
    std::string path;                               ///< the model file; loaded on first use

    /// Sets `kind` to 7 and returns this mesh.
    Mesh* getMesh() override;
    /// All parts' positions, part after part; empty when loading fails.
    std::vector<v3f> getVertices() override;
    /// All parts' indices, offset by the vertex counts of earlier parts.
    std::vector<uint32_t> getIndices() override;
    /// The parsed model through the cache; null when the file failed (reported once).
    std::shared_ptr<const ModelData> data() const;
};

} // namespace Collections3d
