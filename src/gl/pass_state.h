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

    unsigned int glBound_ = 0, expectedBound_ = 0;
    bool texturing_ = false;
    bool blendSwitch_ = false, blending_ = true, combining_ = false;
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
