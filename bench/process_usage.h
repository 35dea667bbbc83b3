// Processor time and page faults of the whole process (every thread, the
// GL driver's among them), for the frame-rate programs: on a shared machine
// the processor time a frame costs varies far less than its wall time, and
// the page faults show driver memory going back to the kernel and coming in
// again.
#pragma once

#include <sys/resource.h>

#include <cstdio>

/// What the process has used so far.
struct ProcessUsage {
    double cpuSeconds = 0;   ///< user and system time, all threads
    long minorFaults = 0;    ///< page faults served without reading a file

    static ProcessUsage now()
    {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        ProcessUsage u;
        u.cpuSeconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec)
            + static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        u.minorFaults = r.ru_minflt;
        return u;
    }
};

/// " cpu_ms_per_frame=... faults_per_frame=..." for `frames` frames since `start`.
inline void printUsagePerFrame(const ProcessUsage& start, long frames)
{
    const ProcessUsage end = ProcessUsage::now();
    const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
    std::printf(" cpu_ms_per_frame=%.2f faults_per_frame=%.1f", (end.cpuSeconds - start.cpuSeconds) * 1000.0 / n,
                static_cast<double>(end.minorFaults - start.minorFaults) / n);
}
