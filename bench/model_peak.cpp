// Loads one model file without the cache and prints the process's peak
// resident memory (VmHWM) in KiB; with no file it prints the peak of the
// same program that loads nothing, the baseline. bench_model runs it in a
// fresh process for each measure.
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
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) {
            std::printf("%ld\n", std::stol(line.substr(6)));
            return 0;
        }
    return 1;
}
