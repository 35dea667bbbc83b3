// The crowd's variants with programmable looks, in the engine: the crowd
// drawn with the per-pixel lighting shader, watched by a render-target
// monitor, through a full-screen pass, and on a floor under a light that
// casts shadows. Built from crowd.h and looks_layout.h; the Irrlicht peer
// builds the same scenes from the same numbers.
#pragma once

#include "bench/crowd.h"
#include "bench/looks_layout.h"

namespace looks {

/// crowd::setUp(count) with Shader::perPixelLighting() on both surfaces
/// (one program, shared).
void setUpShaded(int count);
/// crowd::setUp(count) watched by a monitor: a view from monitorCamera
/// into a render target of monitorPixels square, then the crowd's camera
/// over the whole window, where an unlit screen ("screen", a plane standing
/// at screenCentre, screenHalf each way, facing +z) shows the target.
void setUpMonitor(int count);
/// crowd::setUp(count) with one full-screen pass, Shader::vignette at
/// vignetteStrength and vignetteRadius.
void setUpPost(int count);
/// crowd::setUp(count) on a floor ("floor", a plane of floorGrey at floorY,
/// floorHalf each way, receiving but casting no shadow) under one
/// directional light from lightTowards (white, ambient 0.3 like the
/// default light) that casts shadows when `castsShadows` (a map of
/// shadowMapSize, softness shadowSoftness).
void setUpShadows(int count, bool castsShadows);
/// One step: the crowd's objects turn as in crowd::step; the screen and
/// the floor stay.
void step();

} // namespace looks
