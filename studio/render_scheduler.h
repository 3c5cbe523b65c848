// Renders frames for the panels on a worker thread. Only the newest request
// matters: a request that arrives while another waits replaces it. One that
// arrives while a frame renders cancels that frame through the host's abort
// check when it asks for another picture (time, resolution, region or GPU);
// a request for the same picture with new values (painting) lets the frame
// finish, so a stroke that commits faster than frames render still shows.
// Finished frames are converted for the screen on the worker thread, in
// pictures that are reused once the panel lets go of them, and handed to
// the UI thread; the panels keep showing the last one until the next is ready.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "render.h"

namespace mv {
namespace studio {

struct FrameRequest {
    A_long time = 0;
    // Render resolution: 1 full, 2 half, 3 third, 4 quarter.
    int downsample = 1;
    // Render pixels relative to the layer's top-left; empty asks for everything.
    QRect region;
    PF_GPU_Framework gpu = PF_GPU_Framework_NONE;
};

struct Frame {
    QImage image;           // straight-alpha ARGB32
    int downsample = 1;
    QPoint origin;          // render pixel of the image's top-left
    std::uint64_t serial = 0;
    double latency_seconds = 0;  // from the request to the frame being ready
    double render_seconds = 0;   // inside the effect's render
    QString error;               // empty: the frame is good
    bool valid() const { return error.isEmpty(); }
};

class RenderScheduler : public QObject {
    Q_OBJECT
public:
    explicit RenderScheduler(headless::Renderer &renderer, QObject *parent = nullptr);
    ~RenderScheduler() override;

    // Returns the request's serial number; frames carry it.
    std::uint64_t Request(const FrameRequest &request);
    // Nothing waits and nothing renders.
    bool Idle();
    std::uint64_t frames_cancelled() const { return cancelled_.load(); }

signals:
    void frameReady(const mv::studio::Frame &frame);

private:
    void Run();
    // A picture of the size for the next frame that nobody else holds.
    QImage &Picture(int width, int height);

    headless::Renderer &renderer_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool pending_ = false;
    bool busy_ = false;
    FrameRequest next_;
    FrameRequest rendering_;
    std::uint64_t next_serial_ = 0;
    std::chrono::steady_clock::time_point next_time_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> cancelled_{0};
    // Pictures handed out before, reused when the panels have let go.
    std::vector<QImage> pictures_;
    QImage spare_;
    std::thread worker_;
};

}  // namespace studio
}  // namespace mv
