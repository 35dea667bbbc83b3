// Counts the C++ allocations of a test binary that links allocation_count.cpp
// (which replaces the global operator new). GL drivers allocate with malloc,
// which is not counted, so the count is this program's own.
#pragma once

long allocationCount();
