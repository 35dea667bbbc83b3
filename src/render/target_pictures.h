// The GL pictures behind render targets: two per target, one drawn into
// while the other is shown, so that a target shown inside its own view
// shows its last picture instead of reading what is being drawn.
#pragma once

#include "gl/framebuffers.h"

#include <brasslark/shader.h>

#include <cstdint>
#include <map>
#include <set>

/// Keeps each render target's pair of pictures.
class TargetPictures {
public:
    TargetPictures() = default;
    ~TargetPictures();
    TargetPictures(const TargetPictures&) = delete;
    TargetPictures& operator=(const TargetPictures&) = delete;

    /// Starts drawing into `target`'s hidden picture (made or made again to
    /// the target's size): binds its framebuffer. False, binding nothing,
    /// when it cannot be made (said once).
    bool beginDrawing(const Collections3d::RenderTarget& target);
    /// The hidden picture becomes the one shown.
    void finishDrawing(const Collections3d::RenderTarget& target);
    /// The texture of the picture `target` shows now; 0 before it is first
    /// drawn. A target shown is kept, drawn or not.
    unsigned int shown(const Collections3d::RenderTarget& target);
    /// Forgets targets not drawn or shown for a while, keyed by address.
    void endFrame();

private:
    struct Pair {
        gl_framebuffers::Picture pictures[2];
        int front = 0;
        bool drawn = false;
        std::uint64_t lastUsed = 0;
    };
    std::map<const Collections3d::RenderTarget*, Pair> pairs_;
    std::uint64_t context_ = 0;
    std::uint64_t frame_ = 0;
    std::set<const Collections3d::RenderTarget*> failed_;
};
