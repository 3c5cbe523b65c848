/*
 * Builds a panel with an image view on top and a row of controls beneath, and keeps the two in
 * step both ways. A choice in a list or a click on a button calls the view directly. The view's
 * viewChanged signal then runs ShowZoom, which writes the view's magnification and resolution back
 * into the lists, so the view holds that state and the lists mirror it.
 */
#include "composition_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "status_bar.h"

namespace mv {
namespace studio {
namespace {

const double kZoomSteps[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};

}  // namespace

CompositionPanel::CompositionPanel(Document &document, PF_WindowType kind, QWidget *parent)
    : QWidget(parent),
      document_(document),
      view_(new PanelView(document, kind, this)),
      toolbar_(new QHBoxLayout),
      zoom_(new QComboBox(this)),
      resolution_(new QComboBox(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(view_, 1);
    layout->addLayout(toolbar_);
    toolbar_->setContentsMargins(4, 0, 4, 2);

    zoom_->addItem(QStringLiteral("100 %"), 0.0);  // the current magnification
    for (double z : kZoomSteps)
        zoom_->addItem(QStringLiteral("%1 %").arg(z * 100.0), z);
    zoom_->setToolTip(QStringLiteral("Magnification"));
    // Wide enough for the current magnification, which is none of the
    // steps (up to "6400.0 %").
    zoom_->setMinimumContentsLength(8);
    zoom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    toolbar_->addWidget(zoom_);
    connect(zoom_, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // Row 0 shows the current magnification and its data is a placeholder 0.0, which must not
        // reach ZoomAround.
        if (i == 0)
            return;
        // Zooms about the middle of the view: 800 by 600 pixels gives the point (400, 300).
        const QRect r = view_->rect();
        view_->ZoomAround(QPointF(r.width() / 2.0, r.height() / 2.0), zoom_->itemData(i).toDouble());
    });

    auto *fit = new QToolButton(this);
    fit->setText(QStringLiteral("Fit"));
    connect(fit, &QToolButton::clicked, view_, &PanelView::Fit);
    toolbar_->addWidget(fit);
    auto *actual = new QToolButton(this);
    actual->setText(QStringLiteral("100 %"));
    connect(actual, &QToolButton::clicked, view_, &PanelView::Actual);
    toolbar_->addWidget(actual);

    // Row n - 1 carries n; ShowZoom relies on this when it selects row downsample() - 1.
    for (int n = 1; n <= 4; ++n)
        resolution_->addItem(ResolutionName(n), n);
    resolution_->setToolTip(QStringLiteral("Resolution"));
    connect(resolution_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { view_->SetDownsample(resolution_->itemData(i).toInt()); });
    toolbar_->addWidget(resolution_);
    toolbar_->addStretch(1);

    connect(view_, &PanelView::viewChanged, this, &CompositionPanel::ShowZoom);
}

void CompositionPanel::ShowZoom()
{
    // The lists are changed by code here, so their signals are held back until the function
    // returns.
    const QSignalBlocker block_zoom(zoom_);
    const QSignalBlocker block_res(resolution_);
    const double z = view_->view().zoom();
    // Rounds to a tenth of a percent: 0.3333 becomes 333 / 10, shown as 33.3 %.
    zoom_->setItemText(0, QStringLiteral("%1 %").arg(std::round(z * 1000.0) / 10.0));
    zoom_->setCurrentIndex(0);
    resolution_->setCurrentIndex(view_->downsample() - 1);
}

}  // namespace studio
}  // namespace mv
