#include "band_workers.h"

#include <algorithm>

namespace mv {
namespace {

// Below this many nodes a dab is cheaper on one thread than in bands.
constexpr std::int64_t kBandedDabNodes = 65536;
constexpr int kMaxBands = 16;
constexpr int kMinBandRows = 8;
constexpr int kBandsPerThread = 4;

}  // namespace

int BandCount(std::int64_t rows, std::int64_t cols, unsigned hardware_threads)
{
    if (rows * cols < kBandedDabNodes)
        return 1;
    const std::int64_t threads = hardware_threads == 0 ? 1 : hardware_threads;
    const std::int64_t count = std::min<std::int64_t>({threads, kMaxBands, rows / kMinBandRows});
    return count < 2 ? 1 : static_cast<int>(count);
}

int RowBandCount(int threads, std::int64_t rows)
{
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(threads) * kBandsPerThread, rows));
}

void BandRows(std::int32_t j0, std::int64_t rows, int band, int bands, std::int32_t &first, std::int32_t &end)
{
    first = static_cast<std::int32_t>(j0 + rows * band / bands);
    end = static_cast<std::int32_t>(j0 + rows * (band + 1) / bands);
}

BandWorkers::~BandWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void BandWorkers::StartWorkers(int wanted) noexcept
{
    // A thread that cannot be created costs no work: its band runs on the
    // calling thread instead.
    try {
        threads_.reserve(static_cast<std::size_t>(wanted));
        while (static_cast<int>(threads_.size()) < wanted) {
            const int worker = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back(&BandWorkers::WorkerLoop, this, worker);
        }
    } catch (...) {
    }
}

void BandWorkers::WorkerLoop(int worker)
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        if (worker <= helpers_)
            RunClaimedBands(lock);
    }
}

// Called and returns with the lock held. A worker that wakes after every band
// has been claimed finds nothing to do, and nobody waits for it.
void BandWorkers::RunClaimedBands(std::unique_lock<std::mutex> &lock)
{
    while (next_ < count_) {
        const int band = next_++;
        const BandFunction function = function_;
        void *const context = context_;
        lock.unlock();
        function(context, band);
        lock.lock();
        if (++finished_ == count_)
            done_.notify_all();
    }
}

void BandWorkers::Run(int threads, int count, BandFunction function, void *context)
{
    if (threads > 1)
        StartWorkers(threads - 1);
    const int helpers = threads > 1 ? std::min(threads - 1, static_cast<int>(threads_.size())) : 0;
    if (helpers == 0 || count < 2) {
        for (int band = 0; band < count; ++band)
            function(context, band);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    function_ = function;
    context_ = context;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    helpers_ = helpers;
    ++generation_;
    wake_.notify_all();
    RunClaimedBands(lock);
    done_.wait(lock, [&] { return finished_ == count_; });
}

}  // namespace mv
