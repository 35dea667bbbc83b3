/*
 * Cuts down the GL state calls of a drawing pass by keeping two records: what GL holds and what
 * the immediate stream would have left. begin() comes first and fills the starting values.
 * Stream-side calls such as switches() and shapeSent() change only the expected record, and
 * prepare() sends GL the differences before a draw. expected() and expect() save and restore that
 * record for draws out of list order. end() brings GL to the expected state.
 */
#include "gl/pass_state.h"

#include "gl/fixed_function.h"

#include <SFML/OpenGL.hpp>

#include <algorithm>

namespace {


// The two-side flag goes through glLightModeli, not glEnable, so sync() needs a value that is no
// GL capability to tell it apart.
constexpr unsigned int kTwoSide = 0;  // stands for the light model's two-side flag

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
    // Either source factor for alpha will do: at alpha 1 both give 1 * 1 + 0 * old = 1, the same
    // as writing with blending off.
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
    // Texturing starts off to match `texturing_`; the first prepare() with an image turns it on.
    glDisable(GL_TEXTURE_2D);
    texturing_ = false;
    fixed_function::setFixedMaterial();
    glHighlights_ = Material();
    // The frame set-up turned lighting and culling on; the light model's
    // two sides and normalising are as the game left them.
    lighting_ = {1, 1, false};
    cullFace_ = {1, 1, false};
    // The 2D layer leaves alpha blending on. Over an opaque fragment
    // (alpha exactly 1) it gives the fragment itself, so the pass turns
    // it off there, which saves reading the frame back, and on again
    // for the rest and at the end.
    const bool blend = glIsEnabled(GL_BLEND);
    // Blending is switched only when it was found on in the plain form; any other blending stays
    // as it is, and its draws never count as replacing.
    blendSwitch_ = blend && plainAlphaBlending();
    replacing_ = !blend || blendSwitch_;
    // Read only when `blendSwitch_` is set, and then blending was on at the start.
    blending_ = true;
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    // A combine environment can compute alpha in its own way, so textured draws under it are not
    // taken as opaque.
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
    e.highlights = highlights_;
    e.objectEmission = objectEmission_;
    e.emission = emission_;
    e.emissionSet = emissionSet_;
    // expect() must list the switches in this same order, since the saved arrays are matched by
    // index alone.
    const Switch* switches[4] = {&lighting_, &cullFace_, &twoSide_, &normalize_};
    for (int k = 0; k < 4; ++k) {
        e.switches[k] = switches[k]->expected;
        e.switchesSet[k] = switches[k]->streamSet;
    }
    return e;
}

// Changes only the stream's side. The record of what GL holds stays, so the next prepare() sends
// just the difference. `normal_` needs no saving, because only begin() and end() write it.
void PassState::expect(const Expected& e)
{
    expectedBound_ = e.bound;
    color_ = e.color;
    shapeSeen_ = e.shapeSeen;
    lastShape_ = e.lastShape;
    std::copy(e.texCoord, e.texCoord + 4, texCoord_);
    highlights_ = e.highlights;
    objectEmission_ = e.objectEmission;
    emission_ = e.emission;
    emissionSet_ = e.emissionSet;
    Switch* switches[4] = {&lighting_, &cullFace_, &twoSide_, &normalize_};
    for (int k = 0; k < 4; ++k) {
        switches[k]->expected = e.switches[k];
        switches[k]->streamSet = e.switchesSet[k];
    }
}

void PassState::shapeSent(const shapes::Shape& shape, bool texCoords)
{
    shapeSeen_ = true;
    lastShape_ = shape;
    // Without texture coordinates the earlier current one stays in force. With them, the third and
    // fourth components become 0 and 1, as a two-component glTexCoord call leaves them.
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
        // `blending_` must be the opposite of `opaque`, so equal values mean a switch is due:
        // opaque and still blending turns it off, neither turns it on.
        if (opaque == blending_) {
            if (opaque)
                glDisable(GL_BLEND);
            else
                glEnable(GL_BLEND);
            blending_ = !opaque;
        }
    }
    // An untextured draw turns texturing off but keeps the binding, so a later draw with the same
    // image need not bind again.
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
    applyMaterial();
}

void PassState::emission(const Collections3d::Color& emissive)
{
    // For pieces glowing red, red, black in one object, the first sets red, the second nothing and
    // the third black. A black first piece sets nothing.
    if (!sameColor(emissive, objectEmission_)) {
        objectEmission_ = emissive;
        emission_ = emissive;
        emissionSet_ = true;
    }
}

void PassState::objectEnd()
{
    if (!isBlack(objectEmission_)) {
        emission_ = {0, 0, 0, 1};
        emissionSet_ = true;
    }
    objectEmission_ = {0, 0, 0, 1};
}

// Two sides and normalising are touched only when asked for, so they stay at -1, as found, until
// some object needs them. Culling is the reverse of `twoSided`.
void PassState::switches(bool lit, bool twoSided, bool normalize)
{
    lighting_.expected = lit ? 1 : 0;
    cullFace_.expected = twoSided ? 0 : 1;
    if (twoSided) {
        twoSide_.expected = 1;
        twoSide_.streamSet = true;
    }
    if (normalize) {
        normalize_.expected = 1;
        normalize_.streamSet = true;
    }
}

void PassState::switchesOff()
{
    lighting_.expected = 1;
    cullFace_.expected = 1;
    // Only a switch the stream has set goes back to 0; one still at -1 must stay untouched in GL.
    if (twoSide_.streamSet)
        twoSide_.expected = 0;
    if (normalize_.streamSet)
        normalize_.expected = 0;
}

void PassState::sync(Switch& s, unsigned int cap)
{
    // A `gl` of -1 equals neither 0 nor 1, so the first wanted value is sent whatever GL held.
    if (s.expected < 0 || s.gl == s.expected)
        return;
    if (cap == kTwoSide)
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, s.expected ? GL_TRUE : GL_FALSE);
    else if (s.expected)
        glEnable(cap);
    else
        glDisable(cap);
    s.gl = s.expected;
}

void PassState::applyMaterial()
{
    if (!sameHighlights(glHighlights_, highlights_)) {
        fixed_function::setHighlights(highlights_);
        glHighlights_ = highlights_;
    }
    // Until the stream sets a glow, GL's emission is left alone; the first one set is sent without
    // comparing, as GL's value is not known yet.
    if (emissionSet_ && (!glEmissionKnown_ || !sameColor(glEmission_, emission_))) {
        fixed_function::setEmission(emission_);
        glEmission_ = emission_;
        glEmissionKnown_ = true;
    }
    sync(lighting_, GL_LIGHTING);
    sync(cullFace_, GL_CULL_FACE);
    sync(twoSide_, kTwoSide);
    sync(normalize_, GL_NORMALIZE);
}

void PassState::prepareCurrentTexCoord()
{
    // With texturing off the coordinate has no effect on the draw, so this must follow prepare(),
    // which settles `texturing_`.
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
    // These send the stream's last colour and material, which the last prepare() may not have
    // seen, for instance when the final objects were skipped.
    applyColor();
    applyMaterial();
    if (glBound_ != expectedBound_)
        glBindTexture(GL_TEXTURE_2D, expectedBound_);
    glDisable(GL_TEXTURE_2D);
    // With no shape sent, the normal read in begin() is put back.
    if (shapeSeen_) {
        const std::array<float, 3> last = shapes::lastNormal(lastShape_);
        std::copy(last.begin(), last.end(), normal_);
    }
    // Sent without comparing: no record is kept of GL's normal, and its texture coordinate may be
    // unknown after array draws.
    glNormal3fv(normal_);
    glTexCoord4fv(texCoord_);
}

void PassState::applyColor()
{
    // The flag is false at first and after colorsSent(), which forces the colour out even if it
    // equals the old record.
    if (!glColorKnown_ || !sameColor(glColor_, color_)) {
        fixed_function::setDiffuse(color_);
        glColor_ = color_;
        glColorKnown_ = true;
    }
}
