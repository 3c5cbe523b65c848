// The Timeline: the composition's frames as a ruler with the current time,
// the keyframes of one parameter (the Distortion Mesh) as marks, and the
// buttons to play, pause, and add or remove a keyframe at the current time.
// Dragging on the ruler scrubs: every frame passed over becomes the current
// time, and the panels render the value the host interpolates there.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "document.h"

class QLabel;
class QToolButton;

namespace mv {
namespace studio {

class TimelineBar : public QWidget {
    Q_OBJECT
public:
    TimelineBar(Document &document, int param_index, QWidget *parent = nullptr);

    // The frames marked as keyframes, as last drawn from the document.
    const std::vector<A_long> &marks() const { return marks_; }
    // The horizontal widget position of a frame's centre, and back.
    double FrameX(A_long frame) const;
    A_long FrameAt(double x) const;
    QSize sizeHint() const override;

public slots:
    // Reads the keyframes again and redraws.
    void Refresh();

signals:
    void scrubbed(A_long frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    Document &document_;
    int param_;
    std::vector<A_long> marks_;
};

class TimelinePanel : public QWidget {
    Q_OBJECT
public:
    TimelinePanel(Document &document, QWidget *parent = nullptr);

    TimelineBar *bar() const { return bar_; }
    QToolButton *play_button() const { return play_; }
    QToolButton *add_key_button() const { return add_key_; }
    QToolButton *remove_key_button() const { return remove_key_; }
    bool playing() const { return timer_.isActive(); }
    void Play();
    void Pause();

signals:
    void message(const QString &text);

private:
    void Tick();
    void ShowTime();

    Document &document_;
    TimelineBar *bar_;
    QToolButton *play_;
    QToolButton *add_key_;
    QToolButton *remove_key_;
    QLabel *time_label_;
    QTimer timer_;
    // Playback follows the clock: a frame that renders late is skipped over.
    QElapsedTimer clock_;
    A_long play_from_ = 0;
};

}  // namespace studio
}  // namespace mv
