// GL texture objects for the 3D canvas's image cache: made from pixels
// already decoded and flipped, bound with texturing on, or texturing off.
#pragma once

namespace gl_textures {

/// Makes a GL texture of `width` x `height` texels stored as
/// `internalFormat`, from `pixels` given as `format` and `type` (null:
/// left unset, for a picture drawn into), clamped at its edges or
/// repeating, filtered linearly or to the nearest texel; leaves it bound.
unsigned int create(int internalFormat, unsigned int format, unsigned int type, int width, int height,
    const void* pixels, bool clamp, bool linear);
/// Makes a GL texture of `width` x `height` RGBA pixels (row 0 at t = 0),
/// linearly filtered, repeating at its edges or clamped to them, and leaves
/// it bound. `error` is what GL reported for the upload (0 for none).
unsigned int upload(const unsigned char* pixels, unsigned int width, unsigned int height, bool clamp, int& error);
/// Makes the bound texture clamp at its edges instead of repeating.
void clampBound();
/// Turns texturing on and binds texture `id`.
void bind(unsigned int id);
/// Turns texturing off.
void disable();

} // namespace gl_textures
