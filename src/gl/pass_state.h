// GL state through a retained pass. The pass skips the GL calls that would
// repeat what GL already holds, and skips objects out of view altogether;
// this keeps, beside what GL holds, what the immediate stream would have
// left ("expected"), so that every draw sees the same state as there and
// the pass ends with the same state.
#pragma once

#include "shapes/shapes.h"

#include <brasslark/scene3d.h>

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
};
