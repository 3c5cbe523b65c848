// The window's status bar: the two Info texts the effect sends while
// painting, the active panel's zoom and resolution, and the last frame's
// render time.
#pragma once

#include <QStatusBar>

class QLabel;

namespace mv {
namespace studio {

class StudioStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StudioStatusBar(QWidget *parent = nullptr);

    QString info_text() const;
    QString view_text() const;
    QString render_text() const;

public slots:
    void SetInfo(const QString &text1, const QString &text2);
    void SetView(double zoom, int downsample);
    void SetRenderTime(double latency_seconds, double render_seconds);

private:
    QLabel *info1_;
    QLabel *info2_;
    QLabel *view_;
    QLabel *render_;
};

// "Full", "Half", "Third", "Quarter" or "1/N".
QString ResolutionName(int downsample);

}  // namespace studio
}  // namespace mv
