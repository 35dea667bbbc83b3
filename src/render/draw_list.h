// What one frame draws: the scene flattened into a list of objects to
// draw, each with its chain of placements, the pieces of geometry it sends
// with their surfaces and materials, and its bounds in the world; the sky
// drawn before them and the billboards and particles drawn after. Built
// once per frame (and culled once, when a view volume is given); both
// renderers draw from it.
#pragma once

#include "gl/fixed_function.h"
#include "render/particles.h"
#include "render/sky.h"
#include "shapes/shapes.h"

#include <brasslark/scene3d.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class Frustum;

/// One piece of geometry an object sends, with the surface it is drawn in.
struct DrawPiece {
    shapes::Shape shape;              ///< what is sent
    Collections3d::Color color;       ///< its diffuse colour
    fixed_function::Material material;   ///< its highlights and glow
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
    const Collections3d::Object* object = nullptr;   ///< the scene's object
    const Collections3d::Texture* surface = nullptr; ///< its surface, or null
    Collections3d::Color color;       ///< the surface's colour, or grey without one
    fixed_function::Material material;   ///< the surface's material (the default without one)
    bool lit = true;                  ///< drawn with lighting
    bool twoSided = false;            ///< both faces drawn and lit
    bool normalize = false;           ///< normals renormalised
    std::uint32_t firstLink = 0;      ///< its placements in DrawList::chain, outermost first
    std::uint32_t links = 0;          ///< how many
    std::uint32_t firstPiece = 0;     ///< its pieces in DrawList::pieces
    std::uint32_t pieces = 0;         ///< how many
    bool drawable = false;            ///< it has a mesh that draws (a cube, a sphere, a loaded model)
    bool inView = true;               ///< its bounds reach into the view (always, without a view volume)
    double center[3] = {0, 0, 0};     ///< world bounds: centre
    double extents[3] = {0, 0, 0};    ///< world bounds: half extents along the world axes
    unsigned int imageId = 0;         ///< the surface's image once looked up; 0: none or failed
    bool imageOpaque = false;         ///< every texel of imageId has alpha 1
};

/// The frame's objects to draw, in scene order. Kept from frame to frame so
/// that its memory is reused.
class DrawList {
public:
    std::vector<DrawItem> items;                          ///< objects, in scene order
    std::vector<DrawPiece> pieces;                        ///< their pieces
    std::vector<const Collections3d::Transform*> chain;   ///< their placements
    SkyDraw sky;                                          ///< the sky, drawn first
    SpriteList sprites;                                   ///< billboards and particles, drawn last
    /// Drawable items carry their world bounds (the list was built with a view volume).
    bool bounded = false;

    /// Rebuilds the list from the scene: every visible object (hidden ones
    /// and those riding on a hidden one are left out), its placement chain,
    /// its pieces. With a view volume, computes world bounds and marks the
    /// objects wholly outside it. An object playing an animation gets its
    /// model's vertices posed (in view: all; out of view: the last one its
    /// stream sends). A parent that is missing, or that would close a
    /// circle, is reported once on standard output (a circle once, whichever
    /// of its objects meets it).
    void build(const Collections3d::Scene& scene, const Frustum* view);

private:
    void indexNames(const Collections3d::Scene& scene);
    const Collections3d::Object* findName(const std::string& name) const;
    void report(const Collections3d::Object& link, bool missing);
    void addPieces(const Collections3d::Object& object, DrawItem& item, double& radius, bool& box);
    void computeBounds(DrawItem& item, double radius, bool box) const;
    void posePieces(const DrawItem& item);

    const Collections3d::Scene* scene_ = nullptr;
    std::vector<std::uint32_t> nameSlots_;   // open addressing: object index + 1, 0 empty
    std::vector<std::uint32_t> walkStamp_;   // per object: the walk that last visited it
    std::uint32_t walk_ = 0;
    std::set<std::string> reported_;
};
