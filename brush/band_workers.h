// Worker threads that run a large dab's row bands. They are started once per
// stroke and kept, so that a dab creates no thread and allocates nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mv {

class BandWorkers {
public:
    // Runs one band; must not throw.
    using BandFunction = void (*)(void *context, int band) noexcept;

    BandWorkers() = default;
    ~BandWorkers();
    BandWorkers(const BandWorkers &) = delete;
    BandWorkers &operator=(const BandWorkers &) = delete;

    // Runs bands 0..count-1 and returns when all have ended. Band 0, and
    // every band whose worker could not be started, runs on the calling
    // thread.
    void Run(int count, BandFunction function, void *context);

private:
    void StartWorkers(int wanted) noexcept;
    void WorkerLoop(int band);

    std::vector<std::thread> threads_;  // threads_[k] runs band k + 1
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    int count_ = 0;
    int pending_ = 0;
    bool stop_ = false;
    BandFunction function_ = nullptr;
    void *context_ = nullptr;
};

}  // namespace mv
