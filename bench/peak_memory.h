// Peak resident memory of the running process, as the kernel counts it
// (VmHWM), for the programs that report memory beside their timings.
#pragma once

#include <fstream>
#include <string>

/// Peak resident memory of this process so far, in KiB; 0 when unknown.
inline long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

/// The same in MiB.
inline double peakResidentMiB()
{
    return static_cast<double>(peakResidentKiB()) / 1024.0;
}
