// What the 3D canvas keeps for drawing, apart from its public API.
#pragma once

#include <brasslark/canvas3d.h>

#include "gl/retained.h"

struct Canvas3D::Internals {
    /// GL buffers of the mesh shapes in use.
    RetainedGeometry geometry;
};
