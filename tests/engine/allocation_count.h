// Counts the C++ allocations of a test binary that links allocation_count.cpp
// (which replaces the global operator new). GL drivers allocate with malloc,
// which is not counted, so the count is this program's own.
#pragma once

/// The count so far; -1 in a build whose allocator cannot be counted (sanitizers).
long allocationCount();
