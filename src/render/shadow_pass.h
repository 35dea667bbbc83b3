// Shadow maps: for each shadow a frame asks for, the depth of the objects
// that cast shadows as the light sees them, drawn before the views.
#pragma once

#include "frame/frame.h"
#include "gl/framebuffers.h"

#include <cstdint>
#include <vector>

class RetainedGeometry;

/// Draws a frame's shadow maps and keeps them from frame to frame.
class ShadowPass {
public:
    ShadowPass() = default;
    ~ShadowPass();
    ShadowPass(const ShadowPass&) = delete;
    ShadowPass& operator=(const ShadowPass&) = delete;

    /// Draws each of the frame's shadow maps and sets its texture (0 when
    /// it could not be made). Shapes come from `geometry`, or are streamed
    /// without it. Leaves the framebuffer, viewport, matrices, texturing
    /// and lighting as it found them.
    void draw(Frame& frame, RetainedGeometry* geometry);

private:
    std::vector<gl_framebuffers::DepthMap> maps_;
    std::uint64_t context_ = 0;
    shapes::Scratch scratch_;
};
