// The one interface both renderers draw a frame's list through.
#pragma once

#include "render/draw_list.h"

/// What a renderer did with a list.
struct DrawCounts {
    int drawn = 0;    ///< objects with a mesh that were sent to GL
    int culled = 0;   ///< objects skipped because they lay wholly outside the view
};

/// Draws a frame's list into the current GL context, after the frame's
/// projection, view and lights are set and the list's images are looked up.
class Renderer {
public:
    virtual ~Renderer() = default;
    /// Draws every item of the list (or every one in view) in list order
    /// as far as the picture can tell.
    virtual DrawCounts draw(const DrawList& list) = 0;
};
