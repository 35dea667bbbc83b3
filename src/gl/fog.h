// The world's fog as GL's fixed-function fog: set up for the 3D pass when
// the world asks for it, turned off after it so the 2D layer stays clear.
#pragma once

#include <brasslark/scene3d.h>

namespace fog {

/// Turns GL fog on with the world's settings; false (no GL call made) when
/// the fog is off.
bool begin(const Collections3d::Fog& fog);
/// Turns GL fog off again.
void end();

} // namespace fog
