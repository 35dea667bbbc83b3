// The GL set-up around a frame's views, the same for both renderers: the
// clear, then for each view its rectangle, its camera's projection and view
// (made by GL's own calls, which the frame's matrices equal), face culling,
// fog and lights; texturing off at the end.
#pragma once

#include "frame/frame.h"

namespace frame_setup {

/// Starts the frame: the first view's rectangle, the clear of the whole
/// window, the clear colour for the next frame, depth testing, a plain
/// texture matrix.
void begin(const Frame& frame);
/// Starts a view into a render target (its framebuffer bound): its
/// rectangle, a clear of the whole target first when it is the first view
/// into it this frame (to the frame's clear colour, leaving GL's), depth
/// testing, a plain texture matrix.
void beginTarget(const Frame& frame, std::size_t index);
/// Sets up view `index` of the frame for drawing: after the first, its
/// rectangle and a clear of depth inside it; then the camera, culling, fog
/// and lights.
void view(const Frame& frame, std::size_t index);
/// Ends a view (fog off again, so the 2D layer stays clear).
void endView(const Frame& frame);
/// Ends the frame: texturing off.
void end();

} // namespace frame_setup
