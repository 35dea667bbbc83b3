// Which client-side vertex arrays feed the next draws from GL buffers.
#pragma once

namespace client_arrays {

/// Turns on the vertex array and, of the rest, exactly the ones asked for
/// (texture coordinates of the client-active unit), and turns every other
/// client array off, so none that SFML or an earlier pass left on can feed
/// the draws that follow. Callers save the client state around it.
void useOnly(bool normals, bool colors, bool texCoords);

} // namespace client_arrays
