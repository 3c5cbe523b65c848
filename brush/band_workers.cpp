#include "band_workers.h"

#include <algorithm>
#include <chrono>

namespace mv {
namespace {

// Below this many nodes (a brush of about 180 px at spacing 2) a dab is
// cheaper on one thread than in bands.
constexpr std::int64_t kBandedDabNodes = 8192;
constexpr std::int64_t kNodesPerThread = 16384;
constexpr int kMaxBands = 16;
constexpr int kMinBandRows = 8;
constexpr int kBandsPerThread = 4;

}  // namespace

int BandCount(std::int64_t rows, std::int64_t cols, unsigned hardware_threads)
{
    const std::int64_t nodes = rows * cols;
    if (nodes < kBandedDabNodes)
        return 1;
    const std::int64_t threads = hardware_threads == 0 ? 1 : hardware_threads;
    // Two threads from the threshold on, and one more per kNodesPerThread:
    // a thread with less to do waits longer for the others than it saves.
    const std::int64_t worth = std::max<std::int64_t>(2, nodes / kNodesPerThread);
    const std::int64_t count = std::min<std::int64_t>({threads, kMaxBands, rows / kMinBandRows, worth});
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

namespace {

// How long a thread that has run out of bands keeps checking for the next
// run before it sleeps: a stroke's dabs and their merges follow each other
// within this, and waking a sleeping thread costs about as long again.
constexpr std::chrono::microseconds kSpinTime{200};

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Checks `ready` until it holds or kSpinTime has passed; true when it held.
template <class Ready>
bool SpinUntil(Ready &&ready)
{
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (ready())
                return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

}  // namespace

void BandWorkers::WorkerLoop(int worker)
{
    std::uint64_t seen = 0, warmth = 0;
    for (;;) {
        SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
        std::unique_lock<std::mutex> lock(mutex_);
        warmth = warmth_;
        wake_.wait(lock, [&] { return stop_ || generation_.load(std::memory_order_relaxed) != seen || warmth_ != warmth; });
        if (stop_)
            return;
        if (generation_.load(std::memory_order_relaxed) == seen)
            continue;  // warmed: spin for the run again
        seen = generation_.load(std::memory_order_relaxed);
        if (worker <= helpers_)
            RunClaimedBands(lock, worker);
    }
}

// Called and returns with the lock held. A worker that wakes after every band
// has been claimed finds nothing to do, and nobody waits for it.
void BandWorkers::RunClaimedBands(std::unique_lock<std::mutex> &lock, int part)
{
    for (;;) {
        const int band = ClaimBand(part);
        if (band < 0)
            return;
        const BandFunction function = function_;
        void *const context = context_;
        lock.unlock();
        function(context, band);
        lock.lock();
        if (finished_.fetch_add(1, std::memory_order_release) + 1 == count_)
            done_.notify_all();
    }
}

// Each taking part has a home run of neighbouring bands, claimed in order, so
// that the rows a thread painted in one dab (and has in its cache) are its
// rows in the merge and in the next dab. A thread whose home run is done
// takes the last band of the run with the most left.
int BandWorkers::ClaimBand(int part)
{
    HomeRun &own = home_[part];
    if (own.next < own.end)
        return own.next++;
    int most = -1, left = 0;
    for (int p = 0; p < parts_; ++p)
        if (home_[p].end - home_[p].next > left) {
            left = home_[p].end - home_[p].next;
            most = p;
        }
    return most < 0 ? -1 : --home_[most].end;
}

void BandWorkers::Warm()
{
    if (threads_.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++warmth_;
    }
    wake_.notify_all();
}

void BandWorkers::Run(int threads, int count, BandFunction function, void *context)
{
    if (threads > 1)
        StartWorkers(threads - 1);
    const int helpers =
        threads > 1 ? std::min({threads - 1, static_cast<int>(threads_.size()), kMaxParts - 1}) : 0;
    if (helpers == 0 || count < 2) {
        for (int band = 0; band < count; ++band)
            function(context, band);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    function_ = function;
    context_ = context;
    count_ = count;
    finished_.store(0, std::memory_order_relaxed);
    helpers_ = helpers;
    parts_ = helpers + 1;
    for (int p = 0; p < parts_; ++p) {
        home_[p].next = count * p / parts_;
        home_[p].end = count * (p + 1) / parts_;
    }
    generation_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
    RunClaimedBands(lock, 0);
    if (finished_.load(std::memory_order_relaxed) == count_)
        return;
    // The last bands are running on workers: wait for them without giving
    // up the processor at first.
    lock.unlock();
    SpinUntil([&] { return finished_.load(std::memory_order_acquire) == count; });
    lock.lock();
    done_.wait(lock, [&] { return finished_.load(std::memory_order_relaxed) == count_; });
}

}  // namespace mv
