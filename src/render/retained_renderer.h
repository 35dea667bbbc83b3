// The renderer a game draws with: the sky, then shapes from GL storage,
// objects out of view skipped, opaque objects nearest first
// (render/draw_order.h), then billboards and particles; GL calls
// that would repeat what GL holds skipped, the driver kept busy during the
// frame; the same pixels and the same state left behind as the reference
// stream.
#pragma once

#include "gl/pass_state.h"
#include "render/draw_order.h"
#include "render/placement_stack.h"
#include "render/renderer.h"
#include "render/sprites.h"

#include <cstdint>
#include <vector>

class RetainedGeometry;

/// Draws the list from GL storage.
class RetainedRenderer : public Renderer {
public:
    /// Draws with the shapes kept in `geometry`.
    explicit RetainedRenderer(RetainedGeometry& geometry);
    DrawCounts draw(const Frame& frame, const FrameView& view) override;

    /// Flushes GL this many times over a frame's draws (when there are at
    /// least `flushesFrom` of them), so that a driver that bins a whole
    /// frame before rasterising starts on the first part while the rest is
    /// sent. Pixels do not depend on it.
    int flushes = 8;
    /// Fewest draws in a frame for the flushes above.
    int flushesFrom = 64;
    /// Draws opaque objects nearest first where the picture allows it
    /// (false: list order, for measuring what the order buys).
    bool reorder = true;

    /// The order of the last pass's draws (item indices).
    const DrawOrder& order() const { return order_; }
    /// How the last passes put placements on GL's modelview.
    const PlacementStack& placements() const { return stack_; }

private:
    DrawCounts drawObjects(const Frame& frame, const FrameView& view);
    void follow(const Frame& frame, const DrawItem& item, PassState& state);
    void send(const Frame& frame, const DrawItem& item, PassState& state);

    RetainedGeometry& geometry_;
    shapes::Scratch scratch_;
    DrawOrder order_;
    PlacementStack stack_;
    std::vector<PassState::Expected> before_;   // per item: what the stream held before it
    SpriteBuffers sprites_;
};
