// Full-screen passes over the 3D picture: the views are drawn into a
// picture of the window's size instead of the window, then each pass reads
// the picture so far (and the depth) and draws the next, the last one into
// the window, before the 2D layer.
#pragma once

#include "gl/framebuffers.h"

#include <cstdint>
#include <vector>

class Shading;
struct ShadedProgram;

/// Runs a canvas's passes and keeps their pictures.
class PostEffects {
public:
    PostEffects() = default;
    ~PostEffects();
    PostEffects(const PostEffects&) = delete;
    PostEffects& operator=(const PostEffects&) = delete;

    /// Draws into the scene picture (made to `width` x `height`) from now
    /// on, instead of the framebuffer bound now. False, changing nothing,
    /// when it cannot be made (said once).
    bool begin(int width, int height);
    /// Runs `passes` in order over the scene picture, the last one into
    /// the framebuffer that was bound at begin(); leaves program 0, texture
    /// unit 0 active, depth testing as it was.
    void finish(const std::vector<const ShadedProgram*>& passes, Shading& shading);

private:
    gl_framebuffers::Picture scene_;
    gl_framebuffers::Picture between_[2];
    unsigned int window_ = 0;
    std::uint64_t context_ = 0;
    bool failedSaid_ = false;
    bool ensure(gl_framebuffers::Picture& picture, int width, int height, bool depth);
};
