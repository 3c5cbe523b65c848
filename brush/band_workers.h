// Worker threads that run a large dab's row bands, and how a dab is cut into
// bands. The threads are started once per stroke and kept, so that a dab
// creates no thread and allocates nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mv {

// Threads that paint a dab of rows x cols nodes with `hardware_threads`
// hardware threads, each taking several row bands; 1 means the calling
// thread alone. Small dabs get fewer threads than the hardware has.
int BandCount(std::int64_t rows, std::int64_t cols, unsigned hardware_threads);

// Row bands a dab of `rows` rows is cut into for `threads` threads: several
// per thread, since a disk's rows are unequal work and a thread that is not
// scheduled in time leaves its bands to the others.
int RowBandCount(int threads, std::int64_t rows);

// Rows [first, end) of band `band` of `bands` over `rows` rows from `j0`.
void BandRows(std::int32_t j0, std::int64_t rows, int band, int bands, std::int32_t &first, std::int32_t &end);

class BandWorkers {
public:
    // Runs one band; must not throw.
    using BandFunction = void (*)(void *context, int band) noexcept;

    BandWorkers() = default;
    ~BandWorkers();
    BandWorkers(const BandWorkers &) = delete;
    BandWorkers &operator=(const BandWorkers &) = delete;

    // Runs bands 0..count-1 on the calling thread and up to threads - 1
    // workers, and returns when all have ended. Each band runs on whichever
    // of them claims it first (each starting on its own share, in band
    // order, see ClaimBand), so a worker that could not be
    // started or has not been scheduled yet costs no waiting, and threads
    // that finish early take on the bands that are left.
    void Run(int threads, int count, BandFunction function, void *context);

    // Wakes sleeping workers to wait for the next run without sleeping, so
    // that a run starting soon after finds them awake.
    void Warm();

    // Run for a callable body(band); false when any band threw (the other
    // bands still ran to their end).
    template <class Body>
    bool RunBands(int threads, int count, Body &body)
    {
        struct Job {
            Body *body;
            std::atomic<bool> failed{false};
        };
        Job job{&body};
        Run(threads, count,
            [](void *context, int band) noexcept {
                Job &j = *static_cast<Job *>(context);
                try {
                    (*j.body)(band);
                } catch (...) {
                    j.failed.store(true);
                }
            },
            &job);
        return !job.failed.load();
    }

private:
    void StartWorkers(int wanted) noexcept;
    void WorkerLoop(int worker);
    void RunClaimedBands(std::unique_lock<std::mutex> &lock, int part);
    int ClaimBand(int part);

    // The calling thread (part 0) and the workers taking part in a run.
    static constexpr int kMaxParts = 64;
    struct HomeRun {
        int next = 0, end = 0;  // bands [next, end) of the run are unclaimed
    };

    std::vector<std::thread> threads_;  // threads_[k] is worker k + 1
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // Changed under mutex_; threads waiting for a run or for its end also
    // read the two counters without it before they sleep.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<int> finished_{0};  // bands that have ended
    std::uint64_t warmth_ = 0;       // Warm calls; guarded by mutex_
    // Guarded by mutex_.
    int helpers_ = 0;  // workers 1..helpers_ take part in the current run
    int count_ = 0;
    int parts_ = 0;
    HomeRun home_[kMaxParts];
    bool stop_ = false;
    BandFunction function_ = nullptr;
    void *context_ = nullptr;
};

}  // namespace mv
