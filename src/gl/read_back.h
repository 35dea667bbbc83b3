// Reading a finished frame back from GL: the back buffer's pixels, with
// GL's read state left as it was found.
#pragma once

#include <cstdint>
#include <vector>

namespace read_back {

/// The back buffer's `width` x `height` pixels from its bottom-left corner,
/// RGBA, bottom row first.
std::vector<std::uint8_t> backBuffer(unsigned int width, unsigned int height);

} // namespace read_back
