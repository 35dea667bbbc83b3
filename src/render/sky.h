// The sky box as a frame draws it: six faces on the inside of a box around
// the camera, drawn first, with the camera's rotation but not its position,
// through a projection of its own (so the box never meets the camera's
// near or far plane), writing no depth, so everything drawn after covers it.
#pragma once

#include <brasslark/scene3d.h>

#include <array>

class RetainedGeometry;

/// One vertex of the haze that fades a fogged sky into the fog colour.
struct HazeVertex {
    /// Fog colour and how much of it covers the sky here.
    float r, g, b, a;
    /// Position on the sky box.
    float x, y, z;
};

/// The frame's sky.
struct SkyDraw {
    /// A sky is drawn this frame.
    bool on = false;
    /// Per face (shapes::SkyFaceIndex order): the image to look up, and the
    /// GL texture once looked up (0: that face is not drawn).
    std::array<const std::string*, 6> paths{};
    /// See paths.
    std::array<unsigned int, 6> images{};
    /// The one cross image, when the faces come from it.
    const std::string* cross = nullptr;
    /// Multiplies the images.
    Collections3d::Color color;
    /// Drawn with the scene's lights.
    bool lit = false;
    /// The haze is drawn (a fogged sky with the fog on), and its vertices.
    bool haze = false;
    /// See haze.
    std::array<HazeVertex, 36> hazeVertices{};
    /// The camera's turn, degrees.
    float pitch = 0, yaw = 0, roll = 0;
    /// The sky's projection: glFrustum's left, right, bottom, top, near, far.
    std::array<double, 6> frustum{};
};

/// Fills `sky` from the world for a viewport of `aspect` (width over
/// height); images are left for the canvas to look up.
void prepareSky(SkyDraw& sky, const Collections3d::World& world, double aspect);
/// Draws the sky in immediate mode (the reference).
void drawSkyImmediate(const SkyDraw& sky);
/// Draws the sky's faces from GL storage, the haze from an array.
void drawSkyRetained(const SkyDraw& sky, RetainedGeometry& geometry);
