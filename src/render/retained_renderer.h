// The renderer a game draws with: the sky, then shapes from GL storage,
// objects out of view skipped, opaque objects nearest first
// (render/draw_order.h), then billboards and particles; GL calls
// that would repeat what GL holds skipped, the driver kept busy during the
// frame; the same pixels and the same state left behind as the reference
// stream.
#pragma once

#include "gl/pass_state.h"
#include "render/draw_order.h"
#include "render/particles.h"
#include "render/renderer.h"
#include "render/sky.h"

#include <cstdint>
#include <vector>

class RetainedGeometry;

/// Draws the list from GL storage.
class RetainedRenderer : public Renderer {
public:
    /// Draws with the shapes kept in `geometry`.
    explicit RetainedRenderer(RetainedGeometry& geometry);
    DrawCounts draw(const DrawList& list) override;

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

private:
    DrawCounts drawObjects(const DrawList& list);
    void follow(const DrawList& list, const DrawItem& item, PassState& state);
    void send(const DrawList& list, const DrawItem& item, PassState& state);

    RetainedGeometry& geometry_;
    shapes::Scratch scratch_;
    DrawOrder order_;
    std::vector<PassState::Expected> before_;   // per item: what the stream held before it
    SpriteBuffers sprites_;
};
