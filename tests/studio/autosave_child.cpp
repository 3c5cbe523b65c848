// A studio run for the recovery test to kill: the window on an image, as
// merivane-studio opens it, painted through the Composition panel (two
// strokes), a value changed and a mask drawn; once the autosave after the
// last change is written it prints "autosaved PATH" and runs on until it is
// killed.
//
//   mv_studio_autosave_child IMAGE
#include <QApplication>

#include <cstdio>

#include "document.h"
#include "main_window.h"
#include "param_index.h"
#include "tool_numbers.h"
#include "studio_fixture.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mv_studio_autosave_child IMAGE\n");
        return 2;
    }
    QString error;
    std::unique_ptr<mv::studio::Document> doc =
        mv::studio::Document::Open(mv::headless::ModulePath(MV_MODULE_PATH), &error);
    if (!doc) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    mv::studio::MainWindow window(*doc);
    if (!window.OpenFile(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    mvtest::ShowAt(window, 1000, 700);
    mv::studio::PanelView &view = *window.composition()->view();
    if (!mvtest::WaitForFrame(view))
        return 1;
    // Nothing reaches the terminal before the last change is autosaved.
    bool done = false;
    QObject::connect(&window.keeper(), &mv::studio::WorkKeeper::autosaved, &window,
                     [&done](const QString &path) {
                         if (!done)
                             return;
                         std::printf("autosaved %s\n", path.toLocal8Bit().constData());
                         std::fflush(stdout);
                     });
    doc->SetPopup(mv::kParamTool, mv::kToolTwirlClockwise + 1);
    mvtest::DragInLayer(view, {150, 150}, {260, 210});
    doc->SetPopup(mv::kParamTool, mv::kToolWarp + 1);
    mvtest::DragInLayer(view, {300, 120}, {240, 260});
    doc->SetFloat(mv::kParamBrushSize, 77.5);
    mv::headless::Mask mask;
    mask.outline.value.closed = true;
    mask.feather.value = AEGP_TwoDVal{3.25, 3.25};
    mask.opacity.value = 80;
    for (QPointF p : {QPointF(20, 20), QPointF(120, 30), QPointF(90, 140)})
        mask.outline.value.vertices.push_back(AEGP_MaskVertex{p.x(), p.y(), -4, 1.5, 4, -1.5});
    doc->AddMask(mask);
    done = true;
    return app.exec();
}
