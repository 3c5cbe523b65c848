/*
 * Renders the newest request on one worker thread and posts each finished frame to the scheduler's
 * own thread. Request fills a single slot; Run copies it out under lock_ and renders with the lock
 * released, so a caller never waits for a render. lock_ guards the slot and the quit, pending and
 * busy flags, while cancel_ is atomic because it is read during the render without the lock. The
 * kept pictures are touched by the worker alone.
 */
#include "render_scheduler.h"

#include <exception>

#include "frame_image.h"

namespace mv {
namespace studio {
namespace {

// Pictures kept for reuse: the one a panel shows, the one being filled and
// one on its way to the UI thread.
constexpr std::size_t kPictures = 3;

// The frame in progress stays useful when only values differ.
bool SamePicture(const FrameRequest &a, const FrameRequest &b)
{
    return a.time == b.time && a.downsample == b.downsample && a.region == b.region && a.gpu == b.gpu;
}

}  // namespace

// worker_ is the last member declared, so everything Run uses is built before the thread starts.
RenderScheduler::RenderScheduler(headless::Renderer &renderer, QObject *parent)
    : QObject(parent), renderer_(renderer), worker_([this]() { Run(); })
{
}

RenderScheduler::~RenderScheduler()
{
    {
        // Run tests quit_ before it clears cancel_, under this same lock, so the request to stop
        // cannot be undone. The join must end before the members are destroyed.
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
        // If requests 5, 6 and 7 arrive during one render, only 7 is rendered next, and its
        // latency counts from its own arrival.
        serial = ++next_serial_;
        next_time_ = std::chrono::steady_clock::now();
        pending_ = true;
        if (busy_ && !SamePicture(request, rendering_))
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

QImage &RenderScheduler::Picture(int width, int height)
{
    // isDetached: only this list holds the picture, so writing it copies
    // nothing and no panel sees the change.
    for (QImage &p : pictures_)
        if (p.width() == width && p.height() == height && p.isDetached())
            return p;
    QImage fresh(width, height, QImage::Format_ARGB32);
    for (QImage &p : pictures_)
        if (p.isDetached()) {
            // The picture shares its pixels with the local copy only until this returns; after
            // that the list is its sole holder.
            p = fresh;
            return p;
        }
    if (pictures_.size() < kPictures) {
        pictures_.push_back(fresh);
        return pictures_.back();
    }
    // Every kept picture is still in use: this one is not kept.
    spare_ = fresh;
    return spare_;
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
            rendering_ = request;
            serial = next_serial_;
            asked = next_time_;
            pending_ = false;
            busy_ = true;
            // Cleared in the same locked step that takes the request, so a cancel set later is
            // meant for this frame.
            cancel_ = false;
        }
        headless::RenderSpec spec;
        spec.time = request.time;
        spec.downsample_x = spec.downsample_y = PF_RationalScale{1, static_cast<A_u_long>(request.downsample)};
        // QRect::right() is the last pixel inside, while the request's right edge is exclusive:
        // left 10 and width 100 give right() 109, passed as 110.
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
            // A render that finished just as the cancel came is dropped too; no frameReady carries
            // its serial.
            cancelled = outcome.err() == PF_Interrupt_CANCEL || cancel_.load();
            if (!cancelled && outcome.err() != PF_Err_NONE)
                frame.error = QStringLiteral("The effect failed to render (error %1).").arg(outcome.err());
            if (!cancelled && frame.valid()) {
                QImage &picture = Picture(outcome.output.width, outcome.output.height);
                if (!picture.isNull())
                    FillPicture(outcome.output, picture);
                // The frame shares the picture's pixels, which keeps Picture from reusing them
                // until the last copy is gone.
                frame.image = picture;
                frame.origin = QPoint(outcome.output.origin_x, outcome.output.origin_y);
                frame.render_seconds = outcome.render_seconds;
            }
            renderer_.Recycle(std::move(outcome.output));
        } catch (const std::exception &e) {
            frame.error = QString::fromUtf8(e.what());
        }
        frame.latency_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Idle can turn true before the frameReady posted below has been delivered.
            busy_ = false;
        }
        if (cancelled) {
            ++cancelled_;
            continue;
        }
        // The frame is captured by value, since the worker's own goes out of scope before the
        // queued call runs.
        QMetaObject::invokeMethod(
            this, [this, frame]() { emit frameReady(frame); }, Qt::QueuedConnection);
    }
}

}  // namespace studio
}  // namespace mv
