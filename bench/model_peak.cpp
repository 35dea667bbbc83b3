// Loads one model file without the cache and prints the process's peak
// resident memory (VmHWM) in KiB; with no file it prints the peak of the
// same program that loads nothing, the baseline. bench_model runs it in a
// fresh process for each measure.
#include "bench/peak_memory.h"

#include <brasslark/model.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1) {
        const Collections3d::ModelResult result = Collections3d::readModelFile(argv[1]);
        if (!result.model) {
            std::fprintf(stderr, "%s: %s\n", argv[1], result.error.c_str());
            return 1;
        }
    }
    const long peak = peakResidentKiB();
    if (peak == 0)
        return 1;
    std::printf("%ld\n", peak);
    return 0;
}
