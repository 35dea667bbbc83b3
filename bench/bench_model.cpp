// Model loading: the time to read a torus of 100,352 triangles from OBJ
// through the uncached loader, and the peak resident memory of a fresh
// process that loads it once, beside the same process loading nothing.
// The OBJ is written at start-up by the same code as make_models --dense.
#include <brasslark/model.h>
#include "tools/model_shapes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The dense model in a temporary folder, removed at exit.
class DenseModel {
public:
    DenseModel()
    {
        char pattern[] = "/tmp/brasslark-bench-model-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        folder_ = pattern;
        path_ = folder_ + "/dense.obj";
        std::ofstream(path_, std::ios::binary) << shapes::objText(shapes::torus(224, 224), "", "A torus of 100,352 triangles.");
    }
    ~DenseModel()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

const DenseModel& dense()
{
    static const DenseModel model;
    return model;
}

void BM_LoadDenseObj(benchmark::State& state)
{
    const std::string& path = dense().path();
    std::size_t triangles = 0;
    for (auto _ : state) {
        const Collections3d::ModelResult result = Collections3d::readModelFile(path);
        if (!result.model) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        triangles = result.model->triangleCount();
        benchmark::DoNotOptimize(result.model.get());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

// Peak resident memory in MiB of model_peak run with `argument`; negative on failure.
double peakMiB(const std::string& argument)
{
    const std::string command = std::string(BRASSLARK_MODEL_PEAK) + (argument.empty() ? "" : " '" + argument + "'");
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    long kib = -1;
    if (std::fscanf(pipe, "%ld", &kib) != 1)
        kib = -1;
    return ::pclose(pipe) == 0 && kib > 0 ? kib / 1024.0 : -1;
}

void BM_PeakMemoryDenseObj(benchmark::State& state)
{
    double loaded = 0, baseline = 0;
    for (auto _ : state) {
        const double withModel = peakMiB(dense().path());
        const double without = peakMiB("");
        if (withModel < 0 || without < 0) {
            state.SkipWithError("model_peak failed");
            return;
        }
        loaded += withModel;
        baseline += without;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = loaded / n;
    state.counters["baseline_MiB"] = baseline / n;
    state.counters["load_MiB"] = (loaded - baseline) / n;
}

} // namespace

BENCHMARK(BM_LoadDenseObj)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeakMemoryDenseObj)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
