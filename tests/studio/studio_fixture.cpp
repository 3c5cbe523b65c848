/*
 * Gives each test a fresh document on the effect module, layers and meshes with known contents,
 * and helpers that act as the user. Frames and message boxes are served by the event loop, so
 * waiting here means running that loop, not sleeping. Mouse positions are given in layer pixels
 * and converted through the view's current zoom and origin. Panels must be destroyed before
 * TearDown releases the document they were built on.
 */
#include "studio_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>

#include "param_index.h"

namespace mvtest {

void StudioTest::SetUp()
{
    QString error;
    doc_ = mv::studio::Document::Open(mv::headless::ModulePath(MV_MODULE_PATH), &error);
    ASSERT_TRUE(doc_) << error.toStdString();
}

void StudioTest::TearDown()
{
    doc_.reset();
}

std::shared_ptr<mv::headless::Image> StudioTest::PatternLayer(int w, int h)
{
    auto image = std::make_shared<mv::headless::Image>();
    image->Allocate(w, h, mv::headless::Depth8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = image->Row(y) + 4 * x;
            p[0] = 255;
            // Red rises from left to right and green from top to bottom, so shifted pixels show
            // up. At width 320, x = 100 gives 25500 / 319 = 79. Both sides must be at least 2, or
            // the division is by zero.
            p[1] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[2] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            // Blue is a checkerboard of 8-pixel squares: (0, 0) gives 20, (9, 0) gives 230 and (9,
            // 9) gives 20 again.
            p[3] = ((x / 8) + (y / 8)) % 2 ? 230 : 20;
        }
    return image;
}

void StudioTest::LoadMesh(const std::string &sample_name)
{
    std::ifstream in(std::string(MV_SAMPLE_DIR) + "/" + sample_name, std::ios::binary);
    ASSERT_TRUE(in) << sample_name;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    doc().With([&bytes](mv::headless::Host &host) {
        PF_ArbitraryH h = nullptr;
        ASSERT_EQ(host.ArbUnflatten(bytes, h), PF_Err_NONE);
        // Starts from the parameter's present definition and swaps only the mesh handle, so its
        // other fields keep their values.
        PF_ParamDef v = host.params().at(mv::kParamDistortionMesh).def;
        v.u.arb_d.value = h;
        host.SetValue(mv::kParamDistortionMesh, v);
    });
}

std::vector<std::uint8_t> StudioTest::MeshBytes()
{
    const A_long t = doc().time();
    return doc().With([t](mv::headless::Host &host) { return host.ArbBytesAt(mv::kParamDistortionMesh, t); });
}

::testing::AssertionResult WaitForFrame(mv::studio::PanelView &view)
{
    QElapsedTimer timer;
    timer.start();
    // Generous: a frame takes milliseconds, but the machine is shared.
    while (timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A frame counts only when no render is pending, something was requested, the newest
        // request is shown and the scheduler is idle. The serials alone could match on the old
        // frame just after a change.
        if (!view.render_pending() && view.requested_serial() != 0 && view.frame().serial >= view.requested_serial() &&
            view.scheduler().Idle())
            return ::testing::AssertionSuccess();
        QTest::qWait(5);
    }
    return ::testing::AssertionFailure() << "no frame for request " << view.requested_serial() << " (showing "
                                         << view.frame().serial << ")";
}

void ShowAt(QWidget &widget, int w, int h)
{
    widget.resize(w, h);
    widget.show();
    QCoreApplication::processEvents();
}

QPoint PanelPoint(mv::studio::PanelView &view, QPointF layer)
{
    return view.view().LayerToPanel(layer).toPoint();
}

void DragInLayer(mv::studio::PanelView &view, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(&view, Qt::LeftButton, modifiers, PanelPoint(view, from));
    const int steps = 20;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = PanelPoint(view, from + (to - from) * (double(i) / steps));
        // Built by hand because QTest's moves carry no modifiers. Button is NoButton, as for every
        // move, while the held left button is in the buttons state.
        QMouseEvent move(QEvent::MouseMove, p, view.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(&view, &move);
        // Runs the event loop between moves, so timers and renders overlap the stroke as they do
        // with a real hand.
        QTest::qWait(4);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, modifiers, PanelPoint(view, to));
}

// Returns at once; a timer then answers the boxes in order, the first with the first label and so
// on. The returned list fills as boxes appear, so read it after the code that opens them.
std::shared_ptr<QStringList> AnswerBoxes(const QStringList &buttons)
{
    auto seen = std::make_shared<QStringList>();
    auto *timer = new QTimer(qApp);
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    auto last = std::make_shared<QPointer<QMessageBox>>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, elapsed, seen, buttons, last]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box can still be active at the next tick and must not use up a second label. The
        // QPointer clears when a box is deleted, so a new one at the same address still counts as
        // fresh.
        const bool fresh = box && box != last->data() && box->isVisible();
        if (!fresh) {
            if (elapsed->elapsed() > 30000) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        *last = box;
        const QString button = buttons.at(seen->size());
        seen->append(box->text() + QLatin1Char('\n') + box->informativeText());
        // Done before the click, because clicking closes the box and the code waiting for it goes
        // on. deleteLater is needed since this runs inside the timer's own signal.
        if (seen->size() == buttons.size()) {
            timer->stop();
            timer->deleteLater();
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == button) {
                b->click();
                return;
            }
        ADD_FAILURE() << "the box has no button " << button.toStdString() << ": " << seen->back().toStdString();
        // Closes the box all the same, or its modal loop would hang the test.
        box->reject();
    });
    timer->start(10);
    return seen;
}

}  // namespace mvtest
