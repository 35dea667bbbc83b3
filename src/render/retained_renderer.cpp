#include "render/retained_renderer.h"

#include "gl/fixed_function.h"
#include "gl/pass_state.h"
#include "gl/retained_geometry.h"
#include "render/immediate_renderer.h"

#include <SFML/OpenGL.hpp>

DrawCounts RetainedRenderer::draw(const DrawList& list)
{
    drawSkyRetained(list.sky, geometry_);
    const DrawCounts counts = drawObjects(list);
    sprites_.draw(list.sprites);
    return counts;
}

DrawCounts RetainedRenderer::drawObjects(const DrawList& list)
{
    DrawCounts counts;
    if (list.items.empty())
        return counts;

    PassState state;
    state.begin();
    bool inPass = false;

    // Every item is followed in list order, in view or not, so that the
    // state the stream would leave is known; only those in view are drawn.
    for (const DrawItem& item : list.items) {
        if (item.imageId != 0)
            state.bound(item.imageId);
        state.color(item.color);
        state.highlights(item.material);
        if (!item.drawable)
            continue;
        if (item.pieces > 0)
            state.switches(item.lit, item.twoSided, item.normalize);
        const bool draw = item.inView || item.pieces == 0;
        if (item.inView && item.pieces > 0) {
            if (!inPass)
                geometry_.beginPass();
            inPass = true;
            glPushMatrix();
            for (std::uint32_t k = 0; k < item.links; ++k)
                fixed_function::multiplyTransform(*list.chain[item.firstLink + k]);
        }
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            const DrawPiece& piece = list.pieces[item.firstPiece + p];
            const unsigned int image = piece.ownTexturing ? piece.imageId : item.imageId;
            const bool opaqueImage = piece.ownTexturing ? piece.imageOpaque : item.imageOpaque;
            if (piece.ownTexturing && piece.imageId != 0)
                state.bound(piece.imageId);
            state.color(piece.color);
            state.highlights(piece.material);
            state.emission(piece.material.emissive);
            state.shapeSent(piece.shape, piece.texCoords);
            if (!item.inView)
                continue;
            state.prepare(image, opaqueImage);
            if (!piece.texCoords)
                state.prepareCurrentTexCoord();
            const Collections3d::Color* vertexColor = item.lit ? nullptr : &piece.color;
            if (!geometry_.draw(piece.shape, piece.texCoords, vertexColor))
                ImmediateRenderer::send(piece.shape, piece.texCoords, scratch_, vertexColor);
            if (piece.texCoords)
                state.texCoordsSent();
            if (vertexColor)
                state.colorsSent();
        }
        state.objectEnd();
        if (item.pieces > 0)
            state.switchesOff();
        if (item.inView && item.pieces > 0)
            glPopMatrix();
        if (draw)
            ++counts.drawn;
        else
            ++counts.culled;
    }

    if (inPass)
        geometry_.endPass();
    state.end();
    return counts;
}
