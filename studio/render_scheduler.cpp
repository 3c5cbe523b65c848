#include "render_scheduler.h"

#include <exception>

#include "frame_image.h"

namespace mv {
namespace studio {

RenderScheduler::RenderScheduler(headless::Renderer &renderer, QObject *parent)
    : QObject(parent), renderer_(renderer), worker_([this]() { Run(); })
{
}

RenderScheduler::~RenderScheduler()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        cancel_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t RenderScheduler::Request(const FrameRequest &request)
{
    std::uint64_t serial;
    {
        std::lock_guard<std::mutex> guard(lock_);
        next_ = request;
        serial = ++next_serial_;
        next_time_ = std::chrono::steady_clock::now();
        pending_ = true;
        if (busy_)
            cancel_ = true;
    }
    wake_.notify_all();
    return serial;
}

bool RenderScheduler::Idle()
{
    std::lock_guard<std::mutex> guard(lock_);
    return !pending_ && !busy_;
}

void RenderScheduler::Run()
{
    for (;;) {
        FrameRequest request;
        std::uint64_t serial;
        std::chrono::steady_clock::time_point asked;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this]() { return quit_ || pending_; });
            if (quit_)
                return;
            request = next_;
            serial = next_serial_;
            asked = next_time_;
            pending_ = false;
            busy_ = true;
            cancel_ = false;
        }
        headless::RenderSpec spec;
        spec.time = request.time;
        spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(request.downsample)};
        if (!request.region.isEmpty())
            spec.request = PF_LRect{request.region.left(), request.region.top(), request.region.right() + 1,
                                    request.region.bottom() + 1};
        spec.what_gpu = request.gpu;
        spec.cancel = &cancel_;
        Frame frame;
        frame.serial = serial;
        frame.downsample = request.downsample;
        bool cancelled = false;
        try {
            headless::RenderOutcome outcome = renderer_.Render(spec);
            cancelled = outcome.err() == PF_Interrupt_CANCEL || cancel_.load();
            if (!cancelled && outcome.err() != PF_Err_NONE)
                frame.error = QStringLiteral("The effect failed to render (error %1).").arg(outcome.err());
            if (!cancelled && frame.valid()) {
                frame.image = ToQImage(outcome.output);
                frame.origin = QPoint(outcome.output.origin_x, outcome.output.origin_y);
                frame.render_seconds = outcome.render_seconds;
            }
        } catch (const std::exception &e) {
            frame.error = QString::fromUtf8(e.what());
        }
        frame.latency_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        {
            std::lock_guard<std::mutex> guard(lock_);
            busy_ = false;
        }
        if (cancelled) {
            ++cancelled_;
            continue;
        }
        QMetaObject::invokeMethod(
            this, [this, frame]() { emit frameReady(frame); }, Qt::QueuedConnection);
    }
}

}  // namespace studio
}  // namespace mv
