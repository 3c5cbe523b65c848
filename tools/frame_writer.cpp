/*
 * Passes finished frames from the rendering thread to writer threads through one bounded queue.
 * Add fills the queue, Work drains it, and Finish or Stop ends the threads through Join. The mutex
 * guards the queue, the flags, the first failure and the list of written files, while the writing
 * itself runs unlocked. With writer threads, no frame may be added after Finish or Stop, since
 * nobody is left to take it.
 */
#include "frame_writer.h"

#include <algorithm>

namespace mvtool {

FrameWriter::FrameWriter(int threads, WriteFn write)
    : write_(std::move(write)), capacity_(static_cast<std::size_t>(std::max(threads, 0)))
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

FrameWriter::~FrameWriter()
{
    Stop();
}

void FrameWriter::Add(std::string path, mv::headless::Image frame)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Writers may finish out of turn, so this number lets Written restore the order of handing
    // over.
    const std::size_t order = added_++;
    if (threads_.empty()) {
        lock.unlock();
        write_(path, frame);
        lock.lock();
        written_.emplace_back(order, std::move(path));
        return;
    }
    // A failure also ends the wait, so a full queue cannot hold the caller back from the error.
    has_room_.wait(lock, [&] { return queue_.size() < capacity_ || failure_; });
    if (failure_)
        std::rethrow_exception(failure_);
    queue_.push_back({order, std::move(path), std::move(frame)});
    has_job_.notify_one();
}

void FrameWriter::Finish()
{
    Join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
}

void FrameWriter::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropping_ = true;
        queue_.clear();
        has_room_.notify_all();
    }
    Join();
}

void FrameWriter::Join()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        has_job_.notify_all();
    }
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
}

std::vector<std::string> FrameWriter::Written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::size_t, std::string>> sorted = written_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> paths;
    for (auto &w : sorted)
        paths.push_back(std::move(w.second));
    return paths;
}

void FrameWriter::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Closing alone does not end a writer: the queue must be empty too, which is how Finish
        // gets the waiting frames written.
        has_job_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        if (dropping_ || failure_) {
            queue_.clear();
            has_room_.notify_all();
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        has_room_.notify_one();
        lock.unlock();
        std::exception_ptr failure;
        try {
            write_(job.path, job.frame);
        } catch (...) {
            failure = std::current_exception();
        }
        // Frees the pixels before the lock is taken again, so other threads do not wait for it.
        job.frame = mv::headless::Image();
        lock.lock();
        if (failure) {
            if (!failure_)
                failure_ = failure;
            has_room_.notify_all();
        } else {
            written_.emplace_back(job.order, std::move(job.path));
        }
    }
}

}  // namespace mvtool
