#include "render/retained_renderer.h"

#include "gl/driver_memory.h"
#include "gl/fixed_function.h"
#include "gl/retained_geometry.h"
#include "render/immediate_renderer.h"
#include "render/shading.h"
#include "render/sky.h"

#include <brasslark/shader.h>

#include <SFML/OpenGL.hpp>

RetainedRenderer::RetainedRenderer(RetainedGeometry& geometry) : geometry_(geometry)
{
    driver_memory::keepResident();
}

namespace {

// Objects further down a chain than this are not drawn out of list order.
constexpr std::uint32_t kMostMovedLinks = 8;

// The GL state an item starts drawing in (its first piece's image, colour
// and shape) as one number: items with equal numbers draw one after another
// without a state change between them.
std::uint32_t batchOf(const Frame& frame, const DrawItem& item)
{
    const DrawPiece& piece = frame.pieces[item.firstPiece];
    const unsigned int image = piece.ownTexturing ? piece.imageId : item.imageId;
    std::uint32_t hash = 2166136261u;
    auto mix = [&hash](const void* data, std::size_t bytes) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < bytes; ++k)
            hash = (hash ^ p[k]) * 16777619u;
    };
    const int kind = static_cast<int>(piece.shape.kind);
    mix(&image, sizeof image);
    mix(&piece.color, sizeof piece.color);
    mix(&kind, sizeof kind);
    mix(&piece.shape.resolution, sizeof piece.shape.resolution);
    mix(&piece.shape.part, sizeof piece.shape.part);
    mix(&piece.texCoords, sizeof piece.texCoords);
    return hash;
}

} // namespace

// What the stream does to the state it leaves with the item, drawn or not.
void RetainedRenderer::follow(const Frame& frame, const DrawItem& item, PassState& state)
{
    if (item.imageId != 0)
        state.bound(item.imageId);
    state.color(item.color);
    state.highlights(item.material);
    if (!item.drawable)
        return;
    if (item.pieces > 0)
        state.switches(item.lit, item.twoSided, item.normalize);
    for (std::uint32_t p = 0; p < item.pieces; ++p) {
        const DrawPiece& piece = frame.pieces[item.firstPiece + p];
        if (piece.ownTexturing && piece.imageId != 0)
            state.bound(piece.imageId);
        state.color(piece.color);
        state.highlights(piece.material);
        state.emission(piece.material.emissive);
        state.shapeSent(piece.shape, piece.texCoords);
    }
    state.objectEnd();
    if (item.pieces > 0)
        state.switchesOff();
}

// The item drawn, following the stream's state as it goes.
void RetainedRenderer::send(const Frame& frame, const DrawItem& item, PassState& state)
{
    if (item.imageId != 0)
        state.bound(item.imageId);
    state.color(item.color);
    state.highlights(item.material);
    state.switches(item.lit, item.twoSided, item.normalize);
    stack_.moveTo(item.node);
    const ShadedProgram* program = shading ? item.program : nullptr;
    if (program)
        shading->useFor(*program, frame, item);
    for (std::uint32_t p = 0; p < item.pieces; ++p) {
        const DrawPiece& piece = frame.pieces[item.firstPiece + p];
        const unsigned int image = piece.ownTexturing ? piece.imageId : item.imageId;
        if (program)
            shading->showsImage(*program, piece.ownTexturing ? piece.imageId != 0 : item.namesImage && item.imageId != 0);
        const bool opaqueImage = piece.ownTexturing ? piece.imageOpaque : item.imageOpaque;
        if (piece.ownTexturing && piece.imageId != 0)
            state.bound(piece.imageId);
        state.color(piece.color);
        state.highlights(piece.material);
        state.emission(piece.material.emissive);
        state.shapeSent(piece.shape, piece.texCoords);
        state.prepare(image, opaqueImage);
        if (!piece.texCoords)
            state.prepareCurrentTexCoord();
        // Unlit, the stream sends the colour with every vertex.
        const Collections3d::Color* vertexColor = item.lit ? nullptr : &piece.color;
        if (!geometry_.draw(piece.shape, piece.texCoords, vertexColor))
            ImmediateRenderer::send(piece.shape, piece.texCoords, scratch_, vertexColor);
        if (piece.texCoords)
            state.texCoordsSent();
        if (vertexColor)
            state.colorsSent();
    }
    if (program)
        shading->stop();
    state.objectEnd();
    state.switchesOff();
}

namespace {

// Whether the item draws with the material every object had before
// surfaces could choose one: only such items move in the order, so that the
// material state the stream holds is the same wherever one is drawn.
bool plainMaterial(const Frame& frame, const DrawItem& item)
{
    if (!item.lit || item.twoSided || item.normalize || !plain(item.material))
        return false;
    for (std::uint32_t p = 0; p < item.pieces; ++p)
        if (!plain(frame.pieces[item.firstPiece + p].material))
            return false;
    return true;
}

} // namespace

DrawCounts RetainedRenderer::draw(const Frame& frame, const FrameView& view)
{
    drawSkyRetained(view.sky, geometry_);
    const DrawCounts counts = drawObjects(frame, view);
    sprites_.draw(view.sprites);
    return counts;
}

DrawCounts RetainedRenderer::drawObjects(const Frame& frame, const FrameView& view)
{
    DrawCounts counts;
    const std::vector<DrawItem>& items = frame.items;
    if (items.empty())
        return counts;

    PassState state;
    state.begin();
    order_.begin(frame, view);
    if (!reorder)
        order_.keepListOrder();
    if (before_.size() < items.size())
        before_.resize(items.size() + items.size() / 2);

    // Every item is followed in list order, in view or not, so that the
    // state the stream would leave is known and each drawn item can start
    // from what the stream held before it; the drawn ones go to the order.
    for (std::uint32_t i = 0; i < items.size(); ++i) {
        const DrawItem& item = items[i];
        if (!item.drawable) {
            follow(frame, item, state);
            continue;
        }
        const bool inView = view.inView[i] != 0;
        if (inView && item.pieces > 0) {
            before_[i] = state.expected();
            bool opaque = plainMaterial(frame, item);
            for (std::uint32_t p = 0; p < item.pieces && opaque; ++p) {
                const DrawPiece& piece = frame.pieces[item.firstPiece + p];
                state.color(piece.color);
                opaque = piece.ownTexturing ? state.opaque(piece.imageId, piece.imageOpaque)
                                            : state.opaque(item.imageId, item.imageOpaque);
            }
            // An object deep down a chain keeps its place: drawn in list order,
            // a chain costs one link an object (render/placement_stack.h).
            opaque = opaque && frame.nodes[item.node].depth <= kMostMovedLinks;
            // A program that draws see-through keeps its object's place in the list.
            opaque = opaque && (item.program == nullptr || item.shader == nullptr || !item.shader->translucent);
            order_.add(i, item, opaque, batchOf(frame, item));
        }
        follow(frame, item, state);
        if (inView || item.pieces == 0)
            ++counts.drawn;
        else
            ++counts.culled;
    }
    const PassState::Expected last = state.expected();

    const std::vector<std::uint32_t>& order = order_.finish();
    if (!order.empty()) {
        geometry_.beginPass();
        stack_.begin(frame.nodes);
        const std::size_t total = order.size();
        const std::size_t parts = flushes > 1 && total >= static_cast<std::size_t>(flushesFrom)
            ? static_cast<std::size_t>(flushes) : 1;
        std::size_t flushed = 1;
        for (std::size_t k = 0; k < total; ++k) {
            state.expect(before_[order[k]]);
            send(frame, items[order[k]], state);
            // The end of each part but the last, which the frame's swap sends.
            if (flushed < parts && (k + 1) * parts >= flushed * total) {
                glFlush();
                ++flushed;
            }
        }
        stack_.end();
        geometry_.endPass();
    }
    state.expect(last);
    state.end();
    return counts;
}
