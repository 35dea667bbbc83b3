// The reference renderer: every vertex of every object sent in immediate
// mode, in list order, nothing skipped. Its stream defines the picture.
#pragma once

#include "render/renderer.h"

#include <cstdint>
#include <vector>

/// Sends the frame with glBegin/glEnd.
class ImmediateRenderer : public Renderer {
public:
    DrawCounts draw(const Frame& frame, const FrameView& view) override;

    /// Sends one shape in immediate mode: per vertex its normal, its
    /// texture coordinate when asked and the shape has them, its position;
    /// with `vertexColor`, that colour with every vertex too (an unlit
    /// object's colour reaches its pixels straight from its vertices).
    static void send(const shapes::Shape& shape, bool texCoords, shapes::Scratch& scratch,
        const Collections3d::Color* vertexColor = nullptr);

private:
    shapes::Scratch scratch_;
    std::vector<std::uint32_t> chain_;
};
