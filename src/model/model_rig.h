// A scene's animations as Assimp read them, turned into the ModelRig of an
// animated model: its node hierarchy, each mesh's joints and weights (up to
// four a vertex, renormalised), morph targets, and the animations' keys with
// their interpolation, all checked against the loader's limits; then the
// parts are posed at rest.
#pragma once

#include "model/gltf_json.h"
#include "model/model_convert.h"

#include <brasslark/model_data.h>

#include <string>
#include <vector>

struct aiScene;

namespace Collections3d::modelreader {

/// Reads the animations of a post-processed scene into `model.rig`, for a
/// model converted with `placed`, and poses its parts at rest (every node
/// in its rest placement, morph targets at their default weights). `facts`
/// gives the samplers' interpolation (null: all linear). Returns the reason
/// the animations cannot be used, in the engine's words (the model is then
/// to be read again as a still one), or empty.
std::string readRig(const aiScene& scene, const std::vector<PlacedInstance>& placed, const GltfAnimationFacts* facts,
    ModelData& model);

} // namespace Collections3d::modelreader
