/// \file
/// The colour record every 3D record uses: objects' surfaces, lights, fog,
/// the sky, billboards and particles.
#pragma once

namespace Collections3d {

/// Normalised RGBA colour (0..1 per channel).
struct Color {
    /// Red, green, blue and alpha; opaque white by default.
    ///@{
    float r = 1, g = 1, b = 1, a = 1;
    ///@}
};

} // namespace Collections3d
