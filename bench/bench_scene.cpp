// Frames per second of `merivane render SCENE.json`, the whole command as a
// user runs it (module load, layer read, render, PNG writes), on the first
// half second of the bundled scene. Peers in the same run: frames written
// one after the other at zlib level 6 (how the command wrote them before it
// had writer threads and a fast default) and at level 1, against the
// default (writer threads, level 1).
#if defined(MV_CLI_PATH)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 12;

void BM_SceneRender(benchmark::State &state)
{
    const std::string encoders = std::to_string(state.range(0));
    const std::string level = std::to_string(state.range(1));
    const fs::path out = fs::temp_directory_path() / ("mv_bench_scene_" + std::to_string(::getpid()));
    const std::string command = std::string("'") + MV_CLI_PATH + "' render '" + MV_SAMPLE_DIR + "/scene.json' -o '" +
                                out.string() + "' --frames 0-" + std::to_string(kFrames - 1) + " --encoders " +
                                encoders + " --compression " + level + " >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("merivane render failed");
            break;
        }
    }
    fs::remove_all(out);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// {writer threads, PNG level}.
BENCHMARK(BM_SceneRender)
    ->ArgNames({"encoders", "level"})
    ->Args({0, 6})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace
#endif
