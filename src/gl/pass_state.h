// GL state through a retained pass. The pass skips the GL calls that would
// repeat what GL already holds, and skips objects out of view altogether;
// this keeps, beside what GL holds, what the immediate stream would have
// left ("expected"), so that every draw sees the same state as there and
// the pass ends with the same state.
#pragma once

#include "gl/fixed_function.h"
#include "shapes/shapes.h"

#include <brasslark/color.h>

class PassState {
public:
    /// What the immediate stream would have left current at one point of
    /// the list. A pass that draws out of list order puts back, before each
    /// draw, what held there, and the list's last before end().
    struct Expected {
        unsigned int bound = 0;               ///< the texture bound
        Collections3d::Color color;           ///< the diffuse colour
        bool shapeSeen = false;               ///< a shape was sent
        shapes::Shape lastShape;              ///< the last shape sent
        float texCoord[4] = {0, 0, 0, 1};     ///< the current texture coordinate
        Material highlights;  ///< the highlights set
        Collections3d::Color objectEmission{0, 0, 0, 1};  ///< the glow set for the object drawn
        Collections3d::Color emission{0, 0, 0, 1};        ///< the glow set at all
        bool emissionSet = false;             ///< the stream has set a glow
        int switches[4] = {-1, -1, -1, -1};   ///< lighting, culling, two sides, normalising: 1, 0, -1 as found
        bool switchesSet[4] = {};             ///< the stream has set two sides or normalising
    };
    /// What the stream would have left current here.
    Expected expected() const;
    /// Continues from what the stream would have left current at another point.
    void expect(const Expected& e);

    /// Reads what GL holds at the start of the pass; turns texturing off
    /// and sets the shared material.
    void begin();
    /// The immediate stream binds `id` here.
    void bound(unsigned int id) { expectedBound_ = id; }
    /// The immediate stream sets this diffuse colour here.
    void color(const Collections3d::Color& c) { color_ = c; }
    /// The immediate stream sets these highlights here (or has them set already).
    void highlights(const Material& m) { highlights_ = m; }
    /// The immediate stream is about to draw a piece glowing in `emissive`:
    /// it sets the emission where it differs from what it last set for the
    /// object (black at the object's start).
    void emission(const Collections3d::Color& emissive);
    /// The immediate stream ends an object: a glow goes back to black.
    void objectEnd();
    /// The immediate stream turns an object's surface switches on before its pieces.
    void switches(bool lit, bool twoSided, bool normalize);
    /// ... and off after them.
    void switchesOff();
    /// The immediate stream sends this shape here, with texture coordinates
    /// or without: its last normal and texture coordinate become current.
    void shapeSent(const shapes::Shape& shape, bool texCoords);

    /// A draw with `image` in the colour set last comes out opaque and
    /// replaces what lies under it: blending is off, or is the plain alpha
    /// blending the pass turns off for opaque draws.
    bool opaque(unsigned int image, bool opaqueImage) const
    {
        return replacing_ && opaqueFragments(image, opaqueImage);
    }

    /// Makes GL ready to draw with `image` (0: untextured) and the colour
    /// set last. `opaqueImage`: every texel of the image has alpha 1.
    void prepare(unsigned int image, bool opaqueImage);
    /// Geometry without texture coordinates of its own takes GL's current
    /// one, which must be what the immediate stream would have left.
    void prepareCurrentTexCoord();
    /// A draw sent texture coordinates from an array: GL's current one is
    /// unknown from here.
    void texCoordsSent() { glTexCoordKnown_ = false; }
    /// A draw sent colours with its vertices: GL's current colour is
    /// unknown from here.
    void colorsSent() { glColorKnown_ = false; }
    /// Leaves GL as the immediate stream would have.
    void end();

private:
    void applyColor();
    bool opaqueFragments(unsigned int image, bool opaqueImage) const
    {
        // Lighting gives every vertex the diffuse alpha; the texture
        // environments other than combine multiply it by the texel's or
        // keep one of the two.
        return color_.a == 1.f && (image == 0 || (opaqueImage && !combining_));
    }
    void applyMaterial();

    // Switches as GL holds them and as the stream would have them: 1 on,
    // 0 off, -1 as the pass found them (never set by the stream so far).
    struct Switch {
        int gl = -1, expected = -1;
        bool streamSet = false;
    };
    void sync(Switch& s, unsigned int cap);

    unsigned int glBound_ = 0, expectedBound_ = 0;
    bool texturing_ = false;
    bool blendSwitch_ = false, blending_ = true, combining_ = false;
    bool replacing_ = false;   // an opaque fragment replaces what is under it
    Collections3d::Color color_, glColor_;
    bool glColorKnown_ = false;
    float normal_[4] = {0, 0, 1, 0};
    // The last shape sent: its last normal is worked out once, at the end.
    bool shapeSeen_ = false;
    shapes::Shape lastShape_;
    float texCoord_[4] = {0, 0, 0, 1};
    float glTexCoord_[4] = {0, 0, 0, 1};
    bool glTexCoordKnown_ = true;
    Material highlights_, glHighlights_;
    Collections3d::Color objectEmission_{0, 0, 0, 1};   // what the stream last set for this object
    Collections3d::Color emission_{0, 0, 0, 1};         // what the stream last set at all
    bool emissionSet_ = false;                          // the stream has set it in this pass
    Collections3d::Color glEmission_{0, 0, 0, 1};
    bool glEmissionKnown_ = false;
    Switch lighting_, cullFace_, twoSide_, normalize_;
};
