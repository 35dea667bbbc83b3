// Processor time the whole process (every thread, Mesa's rendering threads
// among them) has used, for the frame-rate programs: on a machine shared
// with other work, time spent per frame varies far less than frames per
// second of wall-clock time.
#pragma once

#include <sys/resource.h>

/// User plus system time of this process so far, in seconds.
inline double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
