// Turns the world into the frame the renderers draw (frame/frame.h): views
// from the world's camera or views, the lights and fog GL is given, every
// object's placement composed once, the objects drawn with their pieces and
// world bounds, which of them each view sees, and each view's sky,
// billboards and particles. Images are left for the canvas to look up.
#pragma once

#include "frame/frame.h"
#include "scene/mesh_shapes.h"
#include "scene/placements.h"

#include <brasslark/scene3d.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// A view's rectangle in window pixels, from the window's top-left corner.
struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;   ///< width and height at least 1
};

/// The pixels a view covers in a window `windowWidth` x `windowHeight`:
/// its fractions scaled and rounded to whole pixels, so that views sharing
/// an edge share it exactly, and kept inside the window. False for a view
/// that covers no pixel (a fraction that is not a number counts as none).
bool viewPixels(const Collections3d::View& view, int windowWidth, int windowHeight, PixelRect& rect);

/// The most lights that cast shadows at once.
constexpr std::size_t kMostShadows = 4;

/// A render target's side in pixels as drawn: 1 to 4096.
int targetSide(int pixels);

/// Builds frames; keeps its memory and what it has reported from frame to frame.
class FrameBuilder {
public:
    /// Fills `frame` with the world as it stands, for a window of the size
    /// given (at least 1 x 1). With `culls`, each view marks the objects
    /// wholly outside it (using the near and far planes only with
    /// `clipDepth`); without, every view sees every object.
    void build(const Collections3d::World& world, int windowWidth, int windowHeight, bool culls, bool clipDepth,
        Frame& frame);

private:
    void fillView(Frame& frame, std::size_t index, const Collections3d::World& world,
        const Collections3d::Camera& camera, const PixelRect& rect, bool culls, bool clipDepth);
    void addItems(Frame& frame, const Collections3d::Scene& scene);
    // The shadow maps the lights ask for, fitted round the objects.
    void addShadows(Frame& frame);
    void reportBroken(const Collections3d::Scene& scene, std::size_t object);
    // Brings the light's values into what GL takes, saying so once a field.
    void checkLight(const Collections3d::Light& light, FrameLight& out);

    scene::Placements placements_;
    scene::MeshShapes mesh_;
    std::vector<std::pair<float, std::uint32_t>> sortScratch_;
    // What was last reported for an object's broken chain, by its index:
    // an unchanged link is not looked at again, however long its names.
    struct Reported {
        scene::ChainEnd end = scene::ChainEnd::Root;
        std::uint32_t broken = 0;
        // A short name by a copy of it, a long one by where it is held and its length.
        struct Name {
            std::string copy;
            const char* held = nullptr;
            std::size_t size = 0;
            bool is(const std::string& name) const;
            void keep(const std::string& name);
        } name, parent;
    };
    std::vector<Reported> lastReport_;
    std::set<std::string> reported_;
    std::vector<const Collections3d::RenderTarget*> targetsSeen_;
    std::set<std::string> pointShadowSaid_;
    // A bit per light value GL refused: each is said once.
    unsigned lightValuesSaid_ = 0;
};
