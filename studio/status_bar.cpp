/*
 * Shows four texts in labels that are also the bar's only state: the setters format into them and
 * the getters read the same text back.
 */
#include "status_bar.h"

#include <QLabel>

#include <cmath>

namespace mv {
namespace studio {

QString ResolutionName(int downsample)
{
    switch (downsample) {
    case 1: return QStringLiteral("Full");
    case 2: return QStringLiteral("Half");
    case 3: return QStringLiteral("Third");
    case 4: return QStringLiteral("Quarter");
    default: return QStringLiteral("1/%1").arg(downsample);
    }
}

StudioStatusBar::StudioStatusBar(QWidget *parent)
    : QStatusBar(parent), info1_(new QLabel(this)), info2_(new QLabel(this)), view_(new QLabel(this)), render_(new QLabel(this))
{
    info1_->setMinimumWidth(160);
    addWidget(info1_);
    // The stretch gives the second text the spare width; the minimum widths of its neighbours keep
    // the layout steady as short texts change.
    addWidget(info2_, 1);
    render_->setMinimumWidth(190);
    addPermanentWidget(render_);
    addPermanentWidget(view_);
}

QString StudioStatusBar::info_text() const
{
    return info2_->text().isEmpty() ? info1_->text() : info1_->text() + QLatin1Char(' ') + info2_->text();
}

QString StudioStatusBar::view_text() const { return view_->text(); }
QString StudioStatusBar::render_text() const { return render_->text(); }

void StudioStatusBar::SetInfo(const QString &text1, const QString &text2)
{
    info1_->setText(text1);
    info2_->setText(text2);
}

void StudioStatusBar::SetView(double zoom, int downsample)
{
    // Rounds to a tenth of a percent: zoom 0.12345 becomes 123.45, then 123, and shows as "12.3
    // %".
    view_->setText(QStringLiteral("%1 %  %2").arg(std::round(zoom * 1000.0) / 10.0).arg(ResolutionName(downsample)));
}

void StudioStatusBar::SetRenderTime(double latency_seconds, double render_seconds)
{
    // Seconds become whole milliseconds, so 0.0166 shows as 17.
    render_->setText(QStringLiteral("frame %1 ms (render %2 ms)")
                         .arg(std::lround(latency_seconds * 1000.0))
                         .arg(std::lround(render_seconds * 1000.0)));
}

}  // namespace studio
}  // namespace mv
