// Memory the GL driver frees and takes back every frame. A software driver
// (Mesa's llvmpipe) allocates its frame's bins and vertex data anew each
// frame; glibc's malloc hands large freed blocks back to the kernel (unmap,
// trim) and every later frame faults the same pages in again, hundreds of
// page faults a frame in a large scene.
#pragma once

namespace driver_memory {

/// Keeps freed memory in the process for reuse: blocks up to 32 MiB come
/// from the heap instead of their own mappings, and free memory at the top
/// of a heap is returned only beyond 256 MiB. Set once per process (later
/// calls do nothing); glibc only, a no-op elsewhere. Pixels do not depend
/// on it.
void keepResident();

} // namespace driver_memory
