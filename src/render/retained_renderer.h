// The renderer a game draws with: shapes from GL storage, objects out of
// view skipped, GL calls that would repeat what GL holds skipped; the same
// pixels and the same state left behind as the reference stream.
#pragma once

#include "render/renderer.h"

class RetainedGeometry;

/// Draws the list from GL storage.
class RetainedRenderer : public Renderer {
public:
    /// Draws with the shapes kept in `geometry`.
    explicit RetainedRenderer(RetainedGeometry& geometry) : geometry_(geometry) {}
    DrawCounts draw(const DrawList& list) override;

private:
    DrawCounts drawObjects(const DrawList& list);

    RetainedGeometry& geometry_;
    shapes::Scratch scratch_;
    SpriteBuffers sprites_;
};
