#include "render/immediate_renderer.h"

#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>

namespace {

bool sameColor(const Collections3d::Color& a, const Collections3d::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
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

void ImmediateRenderer::send(const shapes::Shape& shape, bool texCoords, shapes::Scratch& scratch)
{
    const std::size_t pieces = shapes::streamPieces(shape);
    for (std::size_t p = 0; p < pieces; ++p) {
        const shapes::Geometry g = shapes::streamPiece(shape, p, scratch);
        const bool withTexCoords = texCoords && g.layout.texCoord >= 0;
        const unsigned char* base = static_cast<const unsigned char*>(g.vertices);
        glBegin(g.primitive == shapes::Primitive::Quads ? GL_QUADS : GL_TRIANGLES);
        const std::size_t count = g.drawCount();
        for (std::size_t k = 0; k < count; ++k) {
            const unsigned char* v = base + (g.indices ? g.indices[k] : k) * g.layout.stride;
            glNormal3fv(reinterpret_cast<const GLfloat*>(v + g.layout.normal));
            if (withTexCoords)
                glTexCoord2fv(reinterpret_cast<const GLfloat*>(v + g.layout.texCoord));
            glVertex3fv(reinterpret_cast<const GLfloat*>(v + g.layout.position));
        }
        glEnd();
    }
}

DrawCounts ImmediateRenderer::draw(const DrawList& list)
{
    DrawCounts counts;
    for (const DrawItem& item : list.items) {
        // Texture, material, placement, geometry, as the stream always sent them.
        if (item.surface && item.surface->hasTexture())
            useImage(item.imageId);
        else
            glDisable(GL_TEXTURE_2D);
        fixed_function::setDiffuse(item.color);
        fixed_function::setFixedMaterial();
        Collections3d::Color current = item.color;

        glPushMatrix();
        for (std::uint32_t k = 0; k < item.links; ++k)
            fixed_function::multiplyTransform(*list.chain[item.firstLink + k]);
        for (std::uint32_t p = 0; p < item.pieces; ++p) {
            const DrawPiece& piece = list.pieces[item.firstPiece + p];
            if (piece.ownTexturing)
                useImage(piece.imageId);
            if (!sameColor(piece.color, current)) {
                fixed_function::setDiffuse(piece.color);
                current = piece.color;
            }
            send(piece.shape, piece.texCoords, scratch_);
        }
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        if (item.drawable)
            ++counts.drawn;
    }
    return counts;
}
