#include "gl/pass_state.h"

#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>

#include <algorithm>

namespace {

bool sameColor(const Collections3d::Color& a, const Collections3d::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Source alpha over one minus source alpha, added: the blending under
// which a fragment of alpha 1 replaces what is there.
bool plainAlphaBlending()
{
    GLint srcRgb = 0, dstRgb = 0, srcAlpha = 0, dstAlpha = 0, rgbEquation = 0, alphaEquation = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &rgbEquation);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &alphaEquation);
    return srcRgb == GL_SRC_ALPHA && dstRgb == GL_ONE_MINUS_SRC_ALPHA
        && (srcAlpha == GL_ONE || srcAlpha == GL_SRC_ALPHA) && dstAlpha == GL_ONE_MINUS_SRC_ALPHA
        && rgbEquation == GL_FUNC_ADD && alphaEquation == GL_FUNC_ADD;
}

} // namespace

void PassState::begin()
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBound_ = expectedBound_ = static_cast<GLuint>(bound);
    glGetFloatv(GL_CURRENT_NORMAL, normal_);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord_);
    std::copy(texCoord_, texCoord_ + 4, glTexCoord_);
    glDisable(GL_TEXTURE_2D);
    texturing_ = false;
    fixed_function::setFixedMaterial();
    // The 2D layer leaves alpha blending on. Over an opaque fragment
    // (alpha exactly 1) it gives the fragment itself, so the pass turns
    // it off there, which saves reading the frame back, and on again
    // for the rest and at the end.
    const bool blend = glIsEnabled(GL_BLEND);
    blendSwitch_ = blend && plainAlphaBlending();
    replacing_ = !blend || blendSwitch_;
    blending_ = true;
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    combining_ = environment == GL_COMBINE;
}

PassState::Expected PassState::expected() const
{
    Expected e;
    e.bound = expectedBound_;
    e.color = color_;
    e.shapeSeen = shapeSeen_;
    e.lastShape = lastShape_;
    std::copy(texCoord_, texCoord_ + 4, e.texCoord);
    return e;
}

void PassState::expect(const Expected& e)
{
    expectedBound_ = e.bound;
    color_ = e.color;
    shapeSeen_ = e.shapeSeen;
    lastShape_ = e.lastShape;
    std::copy(e.texCoord, e.texCoord + 4, texCoord_);
}

void PassState::shapeSent(const shapes::Shape& shape, bool texCoords)
{
    shapeSeen_ = true;
    lastShape_ = shape;
    if (texCoords) {
        const std::array<float, 2> last = shapes::lastTexCoord(shape);
        texCoord_[0] = last[0];
        texCoord_[1] = last[1];
        texCoord_[2] = 0;
        texCoord_[3] = 1;
    }
}

void PassState::prepare(unsigned int image, bool opaqueImage)
{
    if (blendSwitch_) {
        const bool opaque = opaqueFragments(image, opaqueImage);
        if (opaque == blending_) {
            if (opaque)
                glDisable(GL_BLEND);
            else
                glEnable(GL_BLEND);
            blending_ = !opaque;
        }
    }
    if (image != 0) {
        if (!texturing_) {
            glEnable(GL_TEXTURE_2D);
            texturing_ = true;
        }
        if (glBound_ != image) {
            glBindTexture(GL_TEXTURE_2D, image);
            glBound_ = image;
        }
    } else if (texturing_) {
        glDisable(GL_TEXTURE_2D);
        texturing_ = false;
    }
    applyColor();
}

void PassState::prepareCurrentTexCoord()
{
    if (!texturing_)
        return;
    if (!glTexCoordKnown_ || !std::equal(texCoord_, texCoord_ + 4, glTexCoord_)) {
        glTexCoord4fv(texCoord_);
        std::copy(texCoord_, texCoord_ + 4, glTexCoord_);
        glTexCoordKnown_ = true;
    }
}

void PassState::end()
{
    if (blendSwitch_ && !blending_)
        glEnable(GL_BLEND);
    applyColor();
    if (glBound_ != expectedBound_)
        glBindTexture(GL_TEXTURE_2D, expectedBound_);
    glDisable(GL_TEXTURE_2D);
    if (shapeSeen_) {
        const std::array<float, 3> last = shapes::lastNormal(lastShape_);
        std::copy(last.begin(), last.end(), normal_);
    }
    glNormal3fv(normal_);
    glTexCoord4fv(texCoord_);
}

void PassState::applyColor()
{
    if (!glColorKnown_ || !sameColor(glColor_, color_)) {
        fixed_function::setDiffuse(color_);
        glColor_ = color_;
        glColorKnown_ = true;
    }
}
