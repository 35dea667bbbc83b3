// What the 3D canvas keeps for drawing, apart from its public API: the
// frame's draw list (with its sky, billboards and particles), the two
// renderers and the GL storage of shapes.
#pragma once

#include "gl/retained_geometry.h"
#include "render/draw_list.h"
#include "render/immediate_renderer.h"
#include "render/retained_renderer.h"

#include <set>
#include <string>
#include <vector>

struct Canvas3DInternals {
    /// GL buffers of the mesh shapes in use.
    RetainedGeometry geometry;
    /// The frame's objects to draw.
    DrawList list;
    /// The reference stream.
    ImmediateRenderer immediate;
    /// The renderer drawing from `geometry`.
    RetainedRenderer retained{geometry};
    /// Cached textures whose every pixel has alpha 255.
    std::vector<unsigned int> opaqueTextures;
    /// Model part images that failed once: drawn without, not tried again.
    std::set<std::string> failedPartImages;
    /// Sky, billboard and particle images that failed once: reported once,
    /// not tried again.
    std::set<std::string> failedEffectImages;
    /// Width over height of the frame being drawn.
    double aspect = 1;

    /// Whether every texel of the cached texture `id` is opaque.
    bool isOpaque(unsigned int id) const;
};
