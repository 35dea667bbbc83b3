// The sky box as a frame describes it: six faces on the inside of a box
// around the camera, turned with the camera but never moved, seen through a
// projection of its own (so the box never meets the camera's near or far
// plane), and the haze that fades a fogged sky into the fog colour.
#pragma once

#include <brasslark/color.h>

#include <array>
#include <string>

/// One vertex of the haze that fades a fogged sky into the fog colour.
struct HazeVertex {
    /// Fog colour and how much of it covers the sky here.
    float r, g, b, a;
    /// Position on the sky box.
    float x, y, z;
};

/// The frame's sky, for one view.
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
