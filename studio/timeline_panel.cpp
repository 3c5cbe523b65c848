/*
 * Draws the frame range as a ruler that can be scrubbed and drives playback, with the Document
 * holding the current time for both. A press or drag on the bar emits scrubbed, on which the panel
 * pauses and sets the document's time; Tick sets it the same way while playing. The document's
 * signals then bring the bar, the label and the buttons up to date. The bar caches the keyframe
 * times, and the panel reads that cache to choose which keyframe button is enabled.
 */
#include "timeline_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "param_index.h"

namespace mv {
namespace studio {
namespace {

// Blank pixels at either end of the ruler. FrameX, FrameAt and paintEvent must all use it, or
// clicks and drawing would disagree.
constexpr int kMargin = 10;

}  // namespace

TimelineBar::TimelineBar(Document &document, int param_index, QWidget *parent)
    : QWidget(parent), document_(document), param_(param_index)
{
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A new time only moves the current-time line, so a repaint is enough and the keyframes are
    // not read again.
    connect(&document_, &Document::timeChanged, this, qOverload<>(&QWidget::update));
    connect(&document_, &Document::valuesChanged, this, &TimelineBar::Refresh);
    connect(&document_, &Document::historyChanged, this, &TimelineBar::Refresh);
    Refresh();
}

QSize TimelineBar::sizeHint() const { return QSize(600, 40); }

void TimelineBar::Refresh()
{
    std::vector<A_long> marks = document_.KeyframeTimes(param_);
    // Repaints only when the keyframe times differ, as these signals also come for other changes.
    if (marks != marks_) {
        marks_ = std::move(marks);
        update();
    }
}

double TimelineBar::FrameX(A_long frame) const
{
    const A_long start = document_.start_frame(), end = document_.end_frame();
    const double span = width() - 2.0 * kMargin;
    // Both ends count, so each frame gets an equal cell and 0.5 picks its centre. With width 620
    // and frames 0 to 99 the step is 6, frame 0 lies at 13 and frame 99 at 607. The range must
    // hold at least one frame.
    const double step = span / static_cast<double>(end - start + 1);
    return kMargin + (static_cast<double>(frame - start) + 0.5) * step;
}

A_long TimelineBar::FrameAt(double x) const
{
    const A_long start = document_.start_frame(), end = document_.end_frame();
    // Keeps the step above zero when the widget is narrower than its two margins.
    const double span = std::max(1.0, width() - 2.0 * kMargin);
    const double step = span / static_cast<double>(end - start + 1);
    // Floor, not truncation, finds the cell: with a step of 6 and start 0, x = 15 gives 0, x = 16
    // gives 1 and x = 5 gives -1. The clamp then holds a drag past either end at the first or last
    // frame.
    const A_long f = start + static_cast<A_long>(std::floor((x - kMargin) / step));
    return std::clamp(f, start, end);
}

void TimelineBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    const A_long start = document_.start_frame(), end = document_.end_frame();
    const double step = (width() - 2.0 * kMargin) / static_cast<double>(end - start + 1);
    // Ticks every frame when there is room, else at a round number of frames.
    A_long every = 1;
    // The condition also assigns, so the loop leaves the first spacing of at least 6 pixels in
    // every, or the largest one if none fits. At half a pixel per frame, 10 gives 5 pixels and 25
    // gives 12.5, so 25 is taken.
    for (A_long n : {1, 2, 5, 10, 25, 50, 100, 250, 500, 1000, 10000, 100000})
        if ((every = n) * step >= 6.0)
            break;
    const int base = height() - 4;
    p.setPen(pal.color(QPalette::Mid));
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    p.setFont(small);
    // Rounds the start up to a multiple of the spacing: start 7 with every 5 begins at 10.
    for (A_long f = (start + every - 1) / every * every; f <= end; f += every) {
        const double x = FrameX(f);
        // Each fifth tick is taller and numbered. Counting from frame 0 rather than from the start
        // keeps the numbers round.
        const bool major = f % (every * 5) == 0;
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(QPointF(x, base), QPointF(x, base - (major ? 10 : 5)));
        if (major) {
            p.setPen(pal.color(QPalette::Text));
            p.drawText(QPointF(x + 2, 11), QString::number(f));
        }
    }
    // Keyframes as diamonds on the middle line.
    const double mid = height() / 2.0 + 2;
    p.setPen(pal.color(QPalette::Text));
    p.setBrush(QColor(230, 190, 60));
    for (A_long k : marks_) {
        // FrameX does not clamp, so a keyframe outside the range would be drawn in the margin or
        // beyond.
        if (k < start || k > end)
            continue;
        const double x = FrameX(k);
        QPainterPath d;
        d.moveTo(x, mid - 6);
        d.lineTo(x + 6, mid);
        d.lineTo(x, mid + 6);
        d.lineTo(x - 6, mid);
        d.closeSubpath();
        p.drawPath(d);
    }
    // Drawn last, so the current time lies over ticks and diamonds.
    const double now = FrameX(document_.time());
    p.setPen(QPen(QColor(60, 140, 230), 2));
    p.drawLine(QPointF(now, 0), QPointF(now, height()));
}

void TimelineBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit scrubbed(FrameAt(event->position().x()));
}

void TimelineBar::mouseMoveEvent(QMouseEvent *event)
{
    // A move event reports no single button, so the set of held buttons is tested here, unlike in
    // the press handler.
    if (event->buttons() & Qt::LeftButton)
        emit scrubbed(FrameAt(event->position().x()));
}

TimelinePanel::TimelinePanel(Document &document, QWidget *parent)
    : QWidget(parent),
      document_(document),
      bar_(new TimelineBar(document, kParamDistortionMesh, this)),
      play_(new QToolButton(this)),
      add_key_(new QToolButton(this)),
      remove_key_(new QToolButton(this)),
      time_label_(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    play_->setText(QStringLiteral("Play"));
    play_->setToolTip(QStringLiteral("Play the frame range at the frame rate, or pause"));
    add_key_->setText(QStringLiteral("Add Keyframe"));
    add_key_->setToolTip(QStringLiteral("A Distortion Mesh keyframe at the current time"));
    remove_key_->setText(QStringLiteral("Remove Keyframe"));
    remove_key_->setToolTip(QStringLiteral("Remove the Distortion Mesh keyframe at the current time"));
    time_label_->setMinimumWidth(120);
    layout->addWidget(play_);
    layout->addWidget(time_label_);
    layout->addWidget(bar_, 1);
    layout->addWidget(add_key_);
    layout->addWidget(remove_key_);

    // Pausing comes first; otherwise the next Tick would replace the scrubbed frame with the one
    // the clock has reached.
    connect(bar_, &TimelineBar::scrubbed, this, [this](A_long frame) {
        Pause();
        document_.SetTime(frame);
    });
    connect(play_, &QToolButton::clicked, this, [this]() { playing() ? Pause() : Play(); });
    connect(add_key_, &QToolButton::clicked, this, [this]() {
        QString error;
        if (!document_.AddKeyframe(kParamDistortionMesh, &error))
            emit message(error);
    });
    connect(remove_key_, &QToolButton::clicked, this, [this]() {
        QString error;
        if (!document_.RemoveKeyframe(kParamDistortionMesh, &error))
            emit message(error);
    });
    // Qt calls slots in the order they were connected. The bar connected its Refresh while it was
    // being built, so its marks are already current when ShowTime reads them.
    connect(&document_, &Document::timeChanged, this, &TimelinePanel::ShowTime);
    connect(&document_, &Document::valuesChanged, this, &TimelinePanel::ShowTime);
    connect(&document_, &Document::historyChanged, this, &TimelinePanel::ShowTime);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TimelinePanel::Tick);
    // Sets the label and buttons before any signal has come.
    ShowTime();
}

void TimelinePanel::Play()
{
    // A single frame has nothing to play.
    if (document_.end_frame() <= document_.start_frame())
        return;
    // At the end of the range Play starts over from the first frame; elsewhere it goes on from the
    // current one.
    play_from_ = document_.time() >= document_.end_frame() ? document_.start_frame() : document_.time();
    clock_.start();
    // The interval is in whole milliseconds, 33 at 30 fps. The inner limit avoids dividing by zero
    // and the outer one keeps it at 1 or more above 1000 fps. The lost fraction causes no drift,
    // because Tick works from the clock.
    timer_.start(std::max(1, static_cast<int>(1000 / std::max<A_u_long>(1, document_.fps()))));
    play_->setText(QStringLiteral("Pause"));
}

void TimelinePanel::Pause()
{
    timer_.stop();
    play_->setText(QStringLiteral("Play"));
}

void TimelinePanel::Tick()
{
    // The frame the clock has reached, looping over the range: frames whose
    // time passed while an earlier one rendered are never shown.
    const A_long start = document_.start_frame(), length = document_.end_frame() - start + 1;
    const double elapsed = clock_.nsecsElapsed() / 1e9;
    const A_long advanced = static_cast<A_long>(std::floor(elapsed * document_.fps()));
    // On frames 0 to 99 at 30 fps, playing from 90 for half a second advances 15, and 105 % 100
    // shows frame 5.
    document_.SetTime(start + (play_from_ - start + advanced) % length);
}

void TimelinePanel::ShowTime()
{
    const A_long t = document_.time();
    time_label_->setText(QStringLiteral("Frame %1 of %2-%3 (%4 fps)")
                             .arg(t)
                             .arg(document_.start_frame())
                             .arg(document_.end_frame())
                             .arg(document_.fps()));
    const std::vector<A_long> &keys = bar_->marks();
    const bool on_key = std::find(keys.begin(), keys.end(), t) != keys.end();
    // Exactly one of the two buttons is enabled at a time, depending on whether a keyframe sits on
    // this frame.
    remove_key_->setEnabled(on_key);
    add_key_->setEnabled(!on_key);
}

}  // namespace studio
}  // namespace mv
