// The crowd's variants with programmable looks: a per-pixel lighting shader,
// a render-target monitor, a full-screen pass, shadows on a floor. The one
// definition the engine's scenes (bench/looks.h) and the Irrlicht peer build
// them by. Plain numbers, no engine types; world coordinates are ours
// (right-handed, -z ahead of the crowd's camera).
#pragma once

namespace looks {

/// A camera as the engine places one: position, then pitch, yaw and roll in
/// degrees; vertical field of view 70, near 0.1, far 1000 as the crowd's.
struct Pose {
    float x, y, z, pitch, yaw, roll;
};

// ---------------------------------------------------------------------------
// Monitor: the crowd seen by a second camera into a square picture, shown on
// a screen standing in front of the crowd's camera.

/// Side of the monitor's picture in pixels.
constexpr int monitorPixels = 256;
/// The second camera: behind the crowd's camera, looking the other way and
/// down, so that it sees the half of the crowd the main view does not and
/// never the screen (which stands behind it).
constexpr Pose monitorCamera{0.f, 12.f, -5.f, 30.f, 180.f, 0.f};
/// Centre of the screen; it faces +z, towards the crowd's camera.
constexpr float screenCentre[3] = {0.f, 8.f, -12.f};
/// Half the screen's side, world units (it is square, like its picture).
constexpr float screenHalf = 3.f;

// ---------------------------------------------------------------------------
// Full-screen pass: the vignette, its strength and where it starts.

constexpr float vignetteStrength = 0.5f;
constexpr float vignetteRadius = 0.5f;

// ---------------------------------------------------------------------------
// Shadows: the crowd on a square floor under one directional light.

/// Height of the floor's top: just below the lowest corner of a turning cube.
constexpr float floorY = -2.f;
/// Half the floor's side: the crowd of 100 and a margin round it.
constexpr float floorHalf = 20.f;
/// The floor's colour, red, green and blue alike.
constexpr float floorGrey = 0.6f;
/// Towards the light (not normalised): high, from the right and behind the
/// camera, so that shadows fall forward and to the left.
constexpr float lightTowards[3] = {0.4f, 1.f, 0.3f};
/// The light's shadow map: side in pixels and soft edges (3 x 3 texels).
constexpr int shadowMapSize = 1024;
constexpr int shadowSoftness = 1;

} // namespace looks
