// One frame of the 3D layer as plain values, with no GL and no scene in it:
// the clear colour, fog and lights, the placements of the objects drawn
// (each chain composed once), the objects with their pieces of geometry,
// surfaces and images already looked up, and one or more views, each with
// its rectangle, its camera's matrices (worked out as GL works them out),
// its view volume, which objects it sees, its sky and its billboards and
// particles. The 3D canvas builds it from the world once a frame; the
// renderers draw it. Kept from frame to frame so its memory is reused.
#pragma once

#include "frame/frustum.h"
#include "frame/placement.h"
#include "frame/shadow_views.h"
#include "frame/sky_draw.h"
#include "frame/sprite_list.h"
#include "frame/view_matrices.h"
#include "gl/material.h"
#include "shapes/shapes.h"

#include <brasslark/color.h>
#include <brasslark/math3d.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Collections3d {
class Shader;
struct RenderTarget;
} // namespace Collections3d

/// A compiled shader program, as the render layer keeps it.
struct ShadedProgram;

/// One piece of geometry an object sends, with the surface it is drawn in.
struct DrawPiece {
    shapes::Shape shape;              ///< what is sent
    Collections3d::Color color;       ///< its diffuse colour
    Material material;                ///< its highlights and glow
    bool texCoords = false;           ///< sent with its texture coordinates
    /// The piece binds an image of its own (a model part of an object whose
    /// surface names none): `image` names it, or is null for none. Otherwise
    /// the piece is drawn with the object's texturing.
    bool ownTexturing = false;
    const std::string* image = nullptr;   ///< the piece's own image, when ownTexturing
    unsigned int imageId = 0;         ///< its GL texture once looked up; 0: none or failed
    bool imageOpaque = false;         ///< every texel of imageId has alpha 1
};

/// One object to draw.
struct DrawItem {
    std::uint32_t object = 0;         ///< its index in the scene's objects
    std::uint32_t node = 0;           ///< its placement: the last link of its chain in Frame::nodes
    /// Its surface names an image: texturing follows `imageId` (off when
    /// that failed); otherwise texturing is off for the object.
    bool namesImage = false;
    const std::string* image = nullptr;   ///< the surface's image, when it names one
    int variant = 0;                  ///< its cache key's second half
    Collections3d::Color color;       ///< the surface's colour, or grey without one
    Material material;                ///< the surface's material (the default without one)
    bool lit = true;                  ///< drawn with lighting
    bool twoSided = false;            ///< both faces drawn and lit
    bool normalize = false;           ///< normals renormalised
    std::uint32_t firstPiece = 0;     ///< its pieces in Frame::pieces
    std::uint32_t pieces = 0;         ///< how many
    bool drawable = false;            ///< it has a mesh that draws
    double center[3] = {0, 0, 0};     ///< world bounds: centre
    double extents[3] = {0, 0, 0};    ///< world bounds: half extents along the world axes
    /// The mesh's own shape for culling: within the cube from (-1, -1, -1)
    /// to (1, 1, 1), or else within `radius` of its origin, as placed by its
    /// node, grown by `pad` for GL's rounding.
    bool box = false;
    double radius = 0;                ///< see box
    double pad = 0;                   ///< see box
    unsigned int imageId = 0;         ///< the surface's image once looked up; 0: none or failed
    bool imageOpaque = false;         ///< every texel of imageId has alpha 1
    /// The surface's own program, or null (fixed-function GL).
    const Collections3d::Shader* shader = nullptr;
    /// The program it is drawn with once looked up: its own, the engine's
    /// lit one for a shadow receiver, or null for fixed-function GL.
    const ShadedProgram* program = nullptr;
    /// The surface shows this render target's picture (`namesImage` is
    /// then set, with no `image`); `imageId` is set view by view.
    const Collections3d::RenderTarget* target = nullptr;
    bool castsShadow = true;          ///< drawn into shadow maps
    bool receivesShadow = true;       ///< darkened by them
};

/// How fog thickens with distance; Off draws none.
enum class FogKind { Off, Linear, Exponential, Exponential2 };

/// The frame's fog.
struct FrameFog {
    FogKind kind = FogKind::Off;      ///< how it thickens
    Collections3d::Color color;       ///< what far things fade into
    float start = 0, end = 1;         ///< linear fog's range
    float density = 0;                ///< exponential fogs' thickness (0 or more)
};

/// What kind of GL light a light is.
enum class LightKind { Point, Directional, Spot };

/// One light as GL is given it.
struct FrameLight {
    LightKind kind = LightKind::Point;   ///< its kind
    v3f position;                        ///< where a point or spot light is
    v3f direction;                       ///< towards a directional light, or a spot's axis
    Collections3d::Color diffuse, ambient, specular;   ///< its colours
    float constantAttenuation = 1, linearAttenuation = 0, quadraticAttenuation = 0;   ///< fall-off
    float spotCutoff = 180, spotExponent = 0;   ///< a spot light's cone
    bool castsShadows = false;           ///< asks for a shadow map
    int shadowMapSize = 1024;            ///< see Collections3d::Light
    float shadowBias = 0.002f;           ///< see Collections3d::Light
    int shadowSoftness = 1;              ///< see Collections3d::Light
    const std::string* name = nullptr;   ///< for messages
};

/// A shadow map a light casts.
struct FrameShadow {
    std::uint32_t light = 0;          ///< the light's place in Frame::lights (its GL light)
    int size = 1024;                  ///< the map's width and height in pixels
    float bias = 0.002f;              ///< depth added before comparing
    int softness = 1;                 ///< texels averaged each way
    ShadowView view;                  ///< the light's view of the world
    unsigned int texture = 0;         ///< the map once drawn; 0 for none
};

/// One view: a rectangle of the window drawn from one camera.
struct FrameView {
    /// The rectangle in window pixels, GL's way: from the bottom-left corner.
    int x = 0, y = 0, width = 1, height = 1;
    /// The first view clears the whole window; later ones clear depth (and
    /// stencil) inside their own rectangle, so that they draw over what
    /// came before.
    bool clearsDepth = false;
    /// Drawn into this render target (the rectangle then in its pixels)
    /// instead of the window; null for the window.
    const Collections3d::RenderTarget* target = nullptr;
    /// The first view into its target this frame: clears it all first.
    bool clearsTarget = false;
    /// The camera's projection (glFrustum's arguments) and its turn and place.
    ProjectionPlanes planes;
    /// See planes.
    float pitch = 0, yaw = 0, roll = 0;
    /// See planes.
    v3f position;
    /// The matrices GL makes of them.
    Mat4 projection, view;
    /// Objects wholly outside this volume are not drawn (only when `culls`).
    Frustum volume;
    /// The view culls and orders its objects by their world bounds (the
    /// retained renderer's views); the reference stream's views draw all.
    bool culls = false;
    /// Per item of the frame: whether its bounds reach into this view.
    std::vector<std::uint8_t> inView;
    /// The sky seen from this camera.
    SkyDraw sky;
    /// The billboards and particles facing this camera.
    SpriteList sprites;
};

/// Everything one frame of the 3D layer draws.
struct Frame {
    /// The window's size in pixels.
    int windowWidth = 1, windowHeight = 1;
    /// The colour the next frame's clear uses (set after this frame's clear).
    Collections3d::Color clearColor{0, 0, 0, 1};
    /// Fog over objects, billboards and particles.
    FrameFog fog;
    /// The lights, in GL light order (at most eight).
    std::vector<FrameLight> lights;
    /// The scene lists no light at all: GL light 0 is the default light.
    bool defaultLight = false;
    /// Every placement link of the objects drawn.
    std::vector<PlacementNode> nodes;
    /// Objects to draw, in scene order.
    std::vector<DrawItem> items;
    /// Their pieces.
    std::vector<DrawPiece> pieces;
    /// The views, drawn in order; always at least one into the window.
    /// Those into render targets are drawn before the others.
    std::vector<FrameView> views;
    /// Shadow maps, at most four.
    std::vector<FrameShadow> shadows;
    /// Game time in seconds, for shaders.
    double time = 0;
};
