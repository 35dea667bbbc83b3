// The GLSL texts of the engine's own shaders: the stages a shader left
// empty gets, the lit surfaces (per-pixel lighting, normal and emissive
// maps, shadows) and the full-screen passes.
#pragma once

namespace shader_sources {

/// Vertex stage of a shader that gives none: placed as fixed-function GL
/// places it, colour and texture coordinates passed on.
extern const char* const defaultVertex;
/// Fragment stage of a shader that gives none: the colour times the image.
extern const char* const defaultFragment;
/// Vertex stage of the lit surfaces.
extern const char* const litVertex;
/// Fragment stage of the lit surfaces; `#define NORMAL_MAP` or
/// `#define EMISSIVE_MAP` after the version line turn the maps on.
extern const char* const litFragment;
/// Vertex stage of the full-screen passes.
extern const char* const postVertex;
/// Fragment stages of the ready passes.
extern const char* const bloomFragment;
extern const char* const gradingFragment;
extern const char* const vignetteFragment;
extern const char* const fxaaFragment;

} // namespace shader_sources
