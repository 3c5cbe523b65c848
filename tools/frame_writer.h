// The frames of a scene render, written on other threads while the next
// frame renders. The queue is bounded, so a render that outpaces its writers
// waits instead of holding every frame in memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "render.h"

namespace mvtool {

class FrameWriter {
public:
    // Writes one frame to its file; throws on failure (the message names the
    // file) and leaves no partial file behind.
    using WriteFn = std::function<void(const std::string &path, const mv::headless::Image &frame)>;

    // `threads` writers, each with at most one frame waiting for it; with 0,
    // Add writes the frame itself before returning.
    FrameWriter(int threads, WriteFn write);
    // Stop(): an exception leaving the render drops the frames not begun.
    ~FrameWriter();
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Hands a rendered frame over; waits while the queue is full. Throws the
    // first write failure once it is known (frames after it are not begun).
    void Add(std::string path, mv::headless::Image frame);
    // Waits until every frame handed over is written; throws the first failure.
    void Finish();
    // Drops the frames not begun and waits for those being written (which
    // finish, or stop and remove their file when Ctrl-C stopped them).
    void Stop();

    // The files written completely, in the order they were handed over.
    std::vector<std::string> Written() const;

private:
    struct Job {
        std::size_t order = 0;
        std::string path;
        mv::headless::Image frame;
    };

    void Work();
    void Join();

    const WriteFn write_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable has_job_, has_room_;
    std::deque<Job> queue_;
    std::size_t added_ = 0;
    bool closing_ = false;   // no more frames: writers end when the queue is empty
    bool dropping_ = false;  // frames not begun are dropped
    std::exception_ptr failure_;
    std::vector<std::pair<std::size_t, std::string>> written_;
    std::vector<std::thread> threads_;
};

}  // namespace mvtool
