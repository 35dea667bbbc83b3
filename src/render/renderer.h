// The one interface both renderers draw a frame's views through.
#pragma once

#include "frame/frame.h"

/// What a renderer did with one view.
struct DrawCounts {
    int drawn = 0;    ///< objects with a mesh that were sent to GL
    int culled = 0;   ///< objects skipped because they lay wholly outside the view
};

class Shading;

/// Draws a view of a frame into the current GL context.
class Renderer {
public:
    virtual ~Renderer() = default;
    /// What items with a program are drawn with; null: every item is drawn
    /// with fixed-function GL.
    Shading* shading = nullptr;
    /// Draws the view's sky, the frame's objects (every one, or every one the
    /// view sees) in list order as far as the picture can tell, then the
    /// view's billboards and particles; after frame_setup set the view up and
    /// the frame's images were looked up.
    virtual DrawCounts draw(const Frame& frame, const FrameView& view) = 0;
};
