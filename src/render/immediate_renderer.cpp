/*
 * Draws a view by sending each vertex of each item through glBegin and glEnd. draw expects the
 * camera in the modelview matrix, with lighting and back-face culling on, and puts these back
 * after each item so that the next starts from the same state. Inside an item it remembers the
 * last colour, highlights and emission sent and calls GL only when a piece differs. The sky is
 * drawn before the items and the sprites after them.
 */
#include "render/immediate_renderer.h"

#include "gl/fixed_function.h"
#include "render/shading.h"
#include "render/sky.h"
#include "render/sprites.h"

#include <SFML/OpenGL.hpp>

namespace {

// An object's surface switches, on before its pieces and off after them.
void switchOn(const DrawItem& item)
{
    if (!item.lit)
        glDisable(GL_LIGHTING);
    if (item.twoSided) {
        glDisable(GL_CULL_FACE);
        // With culling off, back faces show too; two-sided lighting lights them with the normal
        // reversed.
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    }
    // The modelview matrix also scales normals. Without this, a scaled object would be lit too
    // brightly or too darkly.
    if (item.normalize)
        glEnable(GL_NORMALIZE);
}

// Sets fixed values and does not restore saved ones, so it is right only while lighting and
// culling are on between items. Its tests must mirror those in switchOn.
void switchOff(const DrawItem& item)
{
    if (!item.lit)
        glEnable(GL_LIGHTING);
    if (item.twoSided) {
        glEnable(GL_CULL_FACE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    }
    if (item.normalize)
        glDisable(GL_NORMALIZE);
}

void useImage(unsigned int image)
{
    if (image != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, image);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

} // namespace

// Streams a shape piece by piece. vertexColor is null for lit items; with lighting off GL takes
// the colour from the current colour, so unlit ones pass theirs.
void ImmediateRenderer::send(const shapes::Shape& shape, bool texCoords, shapes::Scratch& scratch,
    const Collections3d::Color* vertexColor)
{
    const std::size_t pieces = shapes::streamPieces(shape);
    for (std::size_t p = 0; p < pieces; ++p) {
        const shapes::Geometry g = shapes::streamPiece(shape, p, scratch);
        // A negative offset means the vertices carry no texture coordinates.
        const bool withTexCoords = texCoords && g.layout.texCoord >= 0;
        const unsigned char* base = static_cast<const unsigned char*>(g.vertices);
        glBegin(g.primitive == shapes::Primitive::Quads ? GL_QUADS : GL_TRIANGLES);
        const std::size_t count = g.drawCount();
        for (std::size_t k = 0; k < count; ++k) {
            // Offsets and stride are in bytes: with a stride of 32, index 5 starts at byte 160.
            // Without indices, the vertices are taken in order.
            const unsigned char* v = base + (g.indices ? g.indices[k] : k) * g.layout.stride;
            // GL reads four floats from r onwards, so the colour's r, g, b and a must stay next to
            // each other in that order.
            if (vertexColor)
                glColor4fv(&vertexColor->r);
            glNormal3fv(reinterpret_cast<const GLfloat*>(v + g.layout.normal));
            if (withTexCoords)
                glTexCoord2fv(reinterpret_cast<const GLfloat*>(v + g.layout.texCoord));
            // Has to come last: glVertex emits the vertex with the normal, colour and coordinates
            // current at that moment.
            glVertex3fv(reinterpret_cast<const GLfloat*>(v + g.layout.position));
        }
        glEnd();
    }
}

DrawCounts ImmediateRenderer::draw(const Frame& frame, const FrameView& view)
{
    drawSkyImmediate(view.sky);
    DrawCounts counts;
    for (const DrawItem& item : frame.items) {
        // Texture, material, placement, geometry, as the stream always sent
        // them; the default material makes exactly the calls it always made.
        if (item.namesImage)
            useImage(item.imageId);
        else
            glDisable(GL_TEXTURE_2D);
        fixed_function::setDiffuse(item.color);
        fixed_function::setHighlights(item.material);
        // These copies mirror what GL was last given. Any new call that changes the material must
        // update them, or a needed change would be skipped.
        Collections3d::Color current = item.color;
        Material highlights = item.material;
        // Emission is set only where a piece glows, and put back to black
        // after the object.
        Collections3d::Color emission{0, 0, 0, 1};

        glPushMatrix();
        // The chain from its first link down to the object's own.
        chain_.clear();
        // Climbs the parents until a negative index. If node 7 has parent 3, whose parent is 0,
        // the chain holds 7, 3, 0. A loop among the parents would never end.
        for (std::int32_t n = static_cast<std::int32_t>(item.node); n >= 0; n = frame.nodes[static_cast<std::size_t>(n)].parent)
            chain_.push_back(static_cast<std::uint32_t>(n));
        // Runs backwards so that the outermost link is multiplied first: 0, 3, 7 in that example.
        // Testing before the decrement lets the unsigned index reach 0 and stop.
        for (std::size_t k = chain_.size(); k-- > 0;) {
            const PlacementNode& link = frame.nodes[chain_[k]];
            fixed_function::multiplyTransform(link.position, link.scale, link.rotation, link.scaleLast);
        }
        // Null when there is no shading, no pieces or no program; the later tests of program keep
        // useFor and stop in pairs.
        const ShadedProgram* program = shading && item.pieces > 0 ? item.program : nullptr;
        if (program)
            shading->useFor(*program, frame, item);
        if (item.pieces > 0)
            switchOn(item);
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            const DrawPiece& piece = frame.pieces[item.firstPiece + p];
            if (piece.ownTexturing)
                useImage(piece.imageId);
            if (program)
                shading->showsImage(*program, piece.ownTexturing ? piece.imageId != 0 : item.namesImage && item.imageId != 0);
            if (!sameColor(piece.color, current)) {
                fixed_function::setDiffuse(piece.color);
                current = piece.color;
            }
            if (!sameHighlights(piece.material, highlights)) {
                fixed_function::setHighlights(piece.material);
                highlights = piece.material;
            }
            if (!sameColor(piece.material.emissive, emission)) {
                fixed_function::setEmission(piece.material.emissive);
                emission = piece.material.emissive;
            }
            send(piece.shape, piece.texCoords, scratch_, item.lit ? nullptr : &piece.color);
        }
        // Needed only when the last emission sent was not black; otherwise GL already holds black.
        if (!isBlack(emission))
            fixed_function::setEmission({0, 0, 0, 1});
        if (item.pieces > 0)
            switchOff(item);
        if (program)
            shading->stop();
        // Drops this item's placement and brings the camera matrix back for the next one.
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        // Items not marked drawable go through the same steps but are left out of the count.
        if (item.drawable)
            ++counts.drawn;
    }
    drawSpritesImmediate(view.sprites);
    return counts;
}
