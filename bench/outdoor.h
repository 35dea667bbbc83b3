// The fog-and-sky scene and the particle scene in the engine, for any
// benchmark that wants them; the Irrlicht peer program builds the same
// scenes from outdoor_layout.h.
#pragma once

#include "bench/outdoor_layout.h"

namespace outdoor {

/// Empties both canvases and builds the fog-and-sky scene in Engine::c3d:
/// the ground, the grid of cubes (the crowd's image) and blue spheres, the
/// renderer's default light, linear fog, the sky box from the cross image,
/// the hint "Esc para sair." and the FPS overlay. The window must be open.
void setUpFogSky();
/// One step of it: every object turns one more degree about x, y and z.
void stepFogSky();
/// Empties both canvases and builds the particle scene with `count` alive
/// at once: one emitter letting out count / lifetime a second, bounded a
/// little above `count`, and fills it to its steady state.
void setUpParticles(int count);
/// One step of it: the emitter moves on by the engine's step.
void stepParticles();
/// Particles alive now.
int liveParticles();

} // namespace outdoor
