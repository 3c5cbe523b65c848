#include "band_workers.h"

#include <algorithm>

namespace mv {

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
            const int band = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back(&BandWorkers::WorkerLoop, this, band);
        }
    } catch (...) {
    }
}

void BandWorkers::WorkerLoop(int band)
{
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        if (band >= count_)
            continue;
        BandFunction function = function_;
        void *context = context_;
        lock.unlock();
        function(context, band);
        lock.lock();
        if (--pending_ == 0)
            done_.notify_one();
    }
}

void BandWorkers::Run(int count, BandFunction function, void *context)
{
    if (count > 1)
        StartWorkers(count - 1);
    const int handed_out = count > 1 ? std::min(count - 1, static_cast<int>(threads_.size())) : 0;
    if (handed_out > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            function_ = function;
            context_ = context;
            count_ = handed_out + 1;
            pending_ = handed_out;
            ++generation_;
        }
        wake_.notify_all();
    }
    function(context, 0);
    for (int band = handed_out + 1; band < count; ++band)
        function(context, band);
    if (handed_out > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return pending_ == 0; });
    }
}

}  // namespace mv
