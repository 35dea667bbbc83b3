// The crowd scene in the engine: many spinning cubes and spheres on a grid,
// the camera in its middle. A load test for the 3D layer that any benchmark
// can build; the limit and peer programs build the same scene from
// crowd_layout.h.
#pragma once

#include "bench/crowd_layout.h"

namespace crowd {

/// Empties both canvases (views and full-screen passes too) and builds a crowd of `count` objects in
/// Engine::c3d: even ones cubes with the checked image, odd ones blue spheres
/// (one shared mesh and surface per kind), no lights, so the renderer's
/// default light; camera at (0, 8, 0), pitch 20, yaw 0, roll 0, fov 70, near
/// 0.1, far 1000; the hint "Esc para sair." in the 2D layer, the FPS overlay
/// on, the 2D layer built. The window must be open.
void setUp(int count);
/// The same crowd with every object riding on a pivot of its own: an
/// object without a mesh ("pivot" + index) on the grid spot, turned
/// pivotTurn(index) about y, listed just before its rider ("crowd" +
/// index, at the pivot's origin, turned as in the plain crowd).
void setUpOnPivots(int count);
/// One step of the scene: every 3D object with a mesh turns one more degree
/// about x, y and z (pivots stay as they are).
void step();

} // namespace crowd
