// What the 3D canvas keeps for drawing, apart from its public API: the
// frame it builds each time it draws, the builder, the two renderers and the
// GL storage of shapes.
#pragma once

#include "canvas3d/frame_builder.h"
#include "frame/frame.h"
#include "gl/retained_geometry.h"
#include "render/immediate_renderer.h"
#include "render/post_effects.h"
#include "render/retained_renderer.h"
#include "render/shading.h"
#include "render/shadow_pass.h"
#include "render/target_pictures.h"

#include <set>
#include <string>
#include <vector>

struct Canvas3DInternals {
    /// GL buffers of the mesh shapes in use.
    RetainedGeometry geometry;
    /// Turns the world into frames.
    FrameBuilder builder;
    /// The last frame built (kept so its memory is reused).
    Frame frame;
    /// The reference stream.
    ImmediateRenderer immediate;
    /// The renderer drawing from `geometry`.
    RetainedRenderer retained{geometry};
    /// The programs of surfaces and passes, and what they are given.
    Shading shading;
    /// Draws the frame's shadow maps.
    ShadowPass shadowPass;
    /// The pictures of render targets.
    TargetPictures targets;
    /// Runs Canvas3D::postEffects.
    PostEffects post;
    /// The programs of this frame's passes.
    std::vector<const ShadedProgram*> passes;
    /// Targets said to be shown inside their own view.
    std::set<const Collections3d::RenderTarget*> ownViewSaid;

    Canvas3DInternals()
    {
        immediate.shading = &shading;
        retained.shading = &shading;
    }

    /// Cached textures whose every pixel has alpha 255.
    std::vector<unsigned int> opaqueTextures;
    /// Model part images that failed once: drawn without, not tried again.
    std::set<std::string> failedPartImages;
    /// Sky, billboard and particle images that failed once: reported once,
    /// not tried again.
    std::set<std::string> failedEffectImages;

    /// Whether every texel of the cached texture `id` is opaque.
    bool isOpaque(unsigned int id) const;
};

class Canvas3D;

/// The canvas's drawing state, for the engine's tests and benchmarks.
Canvas3DInternals& canvasInternals(Canvas3D& canvas);
