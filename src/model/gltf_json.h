// What a glTF file says about its animations that Assimp's reading does not
// pass on: how each sampler interpolates (Assimp gives every channel's keys
// alike, so STEP would play as LINEAR), whether a node has a skin but no
// mesh, and whether a skin leaves out its inverse bind matrices (which
// Assimp 5.2 crashes on). Read from the file's JSON with a small bounded
// reader that skips everything else. Needs neither Assimp nor GL.
#pragma once

#include <brasslark/animation.h>
#include <brasslark/model_data.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Collections3d::modelreader {

/// The facts, per animation in the file's order.
struct GltfAnimationFacts {
    /// One channel: the node it moves (as Assimp names it), the property
    /// ("translation", "rotation", "scale", "weights") and its sampler's
    /// interpolation.
    struct Channel {
        std::string node;                                   ///< the node's name, or "nodes[N]" for an unnamed one
        std::string path;                                   ///< the property
        Interpolation interpolation = Interpolation::Linear; ///< STEP, LINEAR or CUBICSPLINE as read
    };
    std::vector<std::vector<Channel>> animations;  ///< channels per animation
    bool skinWithoutMesh = false;                  ///< a node names a skin but no mesh
    bool skinWithoutBindMatrices = false;          ///< a skin gives no inverseBindMatrices

    /// The interpolation of the channel of animation `animation` that moves
    /// `path` of `node`; Linear when there is none.
    Interpolation interpolation(std::size_t animation, const std::string& node, const std::string& path) const;
};

/// The JSON of a glTF: the whole of a .gltf, the first chunk of a .glb
/// (whose header checkKind has checked). False for any other format.
bool gltfJson(const std::vector<char>& bytes, ModelFormat format, const char*& json, std::size_t& size);

/// Reads the facts from JSON text. False when the text is not JSON this
/// reader takes (nested deeper than 256 levels, malformed).
bool readAnimationFacts(const char* json, std::size_t size, GltfAnimationFacts& facts);

} // namespace Collections3d::modelreader
