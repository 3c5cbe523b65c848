/*
 * Builds the studio window around one Document and turns menu commands into calls on it. The
 * Composition and Layer tabs show the same document, and active_view picks the one in front for
 * zoom, resolution and status. Changes come back as signals from the document and from keeper_,
 * which refresh the title, undo entries and mask picker. The open dialogs share one order:
 * MaySetDocumentAside, choose a file, load it, and tell keeper_ only when the load succeeded.
 * Construction and teardown also depend on order, because the widgets hold pointers to helper
 * objects that the window owns.
 */
#include "main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QLocale>
#include <QPalette>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>

#include <fstream>
#include <iterator>

#include "frame_export.h"
#include "param_index.h"
#include "project_composition.h"
#include "recovery.h"

namespace mv {
namespace studio {

// The document is held by reference and must outlive the window. The panels are created without a
// parent; addTab and the docks' setWidget give them one, so Qt deletes them along with the window.
MainWindow::MainWindow(Document &document, QWidget *parent)
    : QMainWindow(parent),
      document_(document),
      tabs_(new QTabWidget(this)),
      composition_(new CompositionPanel(document)),
      layer_(new LayerPanel(document)),
      controls_(new EffectControlsPanel(document)),
      status_(new StudioStatusBar(this)),
      timeline_(new TimelinePanel(document))
{
    tabs_->addTab(composition_, QStringLiteral("Composition"));
    tabs_->addTab(layer_, QStringLiteral("Layer"));
    setCentralWidget(tabs_);

    auto *dock = new QDockWidget(QStringLiteral("Effect Controls"), this);
    dock->setObjectName(QStringLiteral("EffectControls"));
    // Movable alone lets the user drag the panel to another dock area but neither close nor float
    // it.
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    dock->setWidget(controls_);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    auto *time_dock = new QDockWidget(QStringLiteral("Timeline"), this);
    time_dock->setObjectName(QStringLiteral("Timeline"));
    time_dock->setFeatures(QDockWidget::DockWidgetMovable);
    time_dock->setWidget(timeline_);
    addDockWidget(Qt::BottomDockWidgetArea, time_dock);
    connect(timeline_, &TimelinePanel::message, this, [this](const QString &text) { status_->showMessage(text, 5000); });
    setStatusBar(status_);

    // Composition and layer pixels coincide here, so both panels show the masks.
    composition_->view()->SetMasks([this]() { return document_.masks(); });
    // QWidget::update has several overloads, and the empty qOverload picks the one without
    // arguments. The Layer panel needs no such connection, since its own ShowMasks repaints its
    // view.
    connect(&document_, &Document::masksChanged, composition_->view(), qOverload<>(&QWidget::update));
    for (CompositionPanel *panel : {composition_, static_cast<CompositionPanel *>(layer_)}) {
        PanelView *view = panel->view();
        connect(view, &PanelView::viewChanged, this, &MainWindow::ShowViewState);
        // Either view can deliver a frame, but the status bar has one render time, so frames from
        // the view behind are passed over.
        connect(view, &PanelView::frameShown, this, [this, view]() {
            if (view == active_view())
                status_->SetRenderTime(view->frame().latency_seconds, view->frame().render_seconds);
        });
        connect(view, &PanelView::renderFailed, this,
                [this](const QString &error) { status_->showMessage(error, 5000); });
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::ShowViewState);
    connect(&document_, &Document::masksChanged, this, &MainWindow::ShowMasksInPicker);
    // The callback reports whether a drag is under way in either view. keeper_ has to exist before
    // ShowTitle first runs, because the title is built from its DisplayName.
    keeper_ = std::make_unique<WorkKeeper>(
        document_,
        [this]() { return composition_->view()->gestures().dragging() || layer_->view()->gestures().dragging(); },
        RecoveryDirectory());
    connect(keeper_.get(), &WorkKeeper::modifiedChanged, this, &QWidget::setWindowModified);
    connect(keeper_.get(), &WorkKeeper::fileChanged, this, &MainWindow::ShowTitle);
    connect(&document_, &Document::layerChanged, this, &MainWindow::ShowTitle);
    connect(keeper_.get(), &WorkKeeper::autosaveFailed, this,
            [this](const QString &error) { status_->showMessage(QStringLiteral("Autosave failed: %1").arg(error), 8000); });
    // Each view gets its own event object, so the host can tell Composition events from Layer
    // events. Both are made after the panels because they hold references to the views.
    comp_events_ = std::make_unique<HostPanelEvents>(document_, *composition_->view());
    layer_events_ = std::make_unique<HostPanelEvents>(document_, *layer_->view());
    ConnectEvents(composition_->view(), comp_events_.get());
    ConnectEvents(layer_->view(), layer_events_.get());
    rows_ = std::make_unique<HostControlRows>(document_);
    rows_->Attach(*controls_);
    connect(rows_.get(), &HostControlRows::message, this, &MainWindow::ShowMessage);

    // BuildMenus creates the undo and redo actions that ShowUndoState updates. The Show calls
    // below fill in the first state, which would otherwise wait for a signal.
    BuildMenus();
    connect(&document_, &Document::historyChanged, this, &MainWindow::ShowUndoState);
    resize(1280, 800);
    ShowTitle();
    ShowViewState();
    ShowUndoState();
}

MainWindow::~MainWindow()
{
    // A stroke in progress ends while the event path still stands; then the
    // panels stop using it before the host's panel contexts close.
    for (PanelView *view : {composition_->view(), layer_->view()}) {
        // The event objects are unique_ptr members, destroyed before the base class deletes the
        // child widgets. A view that kept its pointer would outlive the object behind it.
        view->SetEvents(nullptr);
        view->SetOverlayPainter(nullptr);
    }
    // The custom rows outlive rows_ in the same way, so their hooks are emptied here too.
    for (ParamControl *c : controls_->controls())
        if (auto *row = qobject_cast<CustomRowControl *>(c))
            row->SetHooks(nullptr, nullptr);
}

void MainWindow::ConnectEvents(PanelView *view, HostPanelEvents *events)
{
    view->SetEvents(events);
    // The painter captures the raw pointer, so it may stay installed only while the event object
    // lives; the destructor removes it.
    view->SetOverlayPainter([events](QPainter &p) { events->PaintOverlays(p); });
    connect(events, &HostPanelEvents::infoText, status_, &StudioStatusBar::SetInfo);
}

void MainWindow::ShowMessage(const QString &text)
{
    // Window-modal and open-ended: painting state is never held up by a box.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Merivane"), text, QMessageBox::Ok, this);
    // open() returns at once, so the box has to live on the heap and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::ShowUndoState()
{
    // The actions are null until BuildMenus has run.
    if (!undo_)
        return;
    const QString undo = document_.UndoName(), redo = document_.RedoName();
    undo_->setEnabled(document_.CanUndo());
    redo_->setEnabled(document_.CanRedo());
    // With an undo name of "Stroke" the entry reads "Undo Stroke"; with no name it falls back to
    // plain "Undo".
    undo_->setText(undo.isEmpty() ? QStringLiteral("&Undo") : QStringLiteral("&Undo %1").arg(undo));
    redo_->setText(redo.isEmpty() ? QStringLiteral("&Redo") : QStringLiteral("&Redo %1").arg(redo));
}

PanelView *MainWindow::active_view() const
{
    return tabs_->currentWidget() == layer_ ? layer_->view() : composition_->view();
}

void MainWindow::ShowLayerPanel(bool front)
{
    tabs_->setCurrentWidget(front ? static_cast<QWidget *>(layer_) : composition_);
}

void MainWindow::ShowViewState()
{
    // Runs on a tab change and on viewChanged from either view. It reads the view in front
    // whichever one sent the signal, so a change in the hidden view can't put its zoom in the
    // status bar.
    const PanelView *view = active_view();
    status_->SetView(view->view().zoom(), view->downsample());
}

void MainWindow::ShowMasksInPicker()
{
    for (ParamControl *c : controls_->controls())
        if (auto *picker = qobject_cast<MaskPickerControl *>(c))
            picker->SetMasks(document_.masks());
}

// Replaces the document without asking about unsaved changes, so a caller that could lose work
// must go through MaySetDocumentAside first.
bool MainWindow::OpenFile(const QString &path, QString *error)
{
    bool opened;
    QString project;
    if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Scenes and projects share the .json ending, so the content decides between them.
        if (headless::IsProjectText(text)) {
            opened = document_.LoadProject(path, error);
            project = path;
        } else {
            opened = document_.OpenScene(path, error);
        }
    } else {
        // Only the file name is searched for a placeholder, so a '%' in a folder name doesn't turn
        // an image into a sequence. "frame_####.png" opens as a sequence, while "frame_0001.png"
        // opens as a single image.
        const QString name = QFileInfo(path).fileName();
        opened = name.contains(QLatin1Char('#')) || name.contains(QLatin1Char('%'))
                     ? document_.OpenSequence(path, error)
                     : document_.OpenImage(path, error);
    }
    // The path is empty for anything but a project, so that a scene or an image is not taken for
    // the project's own file. After a failed load keeper_ is not told.
    if (opened)
        keeper_->Opened(project);
    return opened;
}

void MainWindow::ShowTitle()
{
    // Qt replaces [*] with its modified mark while windowModified is set, which keeper_'s
    // modifiedChanged signal drives, so the title needs no rebuilding when that state changes.
    setWindowTitle(QStringLiteral("%1[*] - Merivane Studio").arg(keeper_->DisplayName()));
}

bool MainWindow::MaySetDocumentAside()
{
    // The question is handed to keeper_ as a callback, as is the file dialog below, so that
    // neither appears unless SetAside calls for it.
    auto ask = [this]() {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Merivane Studio"),
                        QStringLiteral("%1 has unsaved changes.").arg(keeper_->DisplayName()),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral("Save them before the document is closed?"));
        box.setDefaultButton(QMessageBox::Save);
        switch (box.exec()) {
        case QMessageBox::Save: return UnsavedChoice::kSave;
        case QMessageBox::Discard: return UnsavedChoice::kDiscard;
        // Closing the box or pressing Escape lands here as well, and counts as Cancel.
        default: return UnsavedChoice::kCancel;
        }
    };
    QString error;
    if (keeper_->SetAside(ask, [this]() { return ChooseProjectToSave(); }, &error))
        return true;
    // An empty error means that the user backed out, which needs no message; a failed save is
    // reported.
    if (!error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Save Project"), error);
    return false;
}

bool MainWindow::OfferRecovery()
{
    std::vector<LeftOver> left = FindLeftOvers(RecoveryDirectory());
    // Discard moves on to the next piece of work; the other answers end the loop. One recovered
    // piece fills the document, so the rest are left in place.
    for (LeftOver &one : left) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Merivane Studio"),
                        QStringLiteral("Merivane Studio ended without closing on %1, with unsaved work.")
                            .arg(QLocale().toString(one.written(), QLocale::ShortFormat)),
                        QMessageBox::NoButton, this);
        box.setInformativeText(QStringLiteral("Recover that work? Discarding it deletes it for good."));
        QPushButton *recover = box.addButton(QStringLiteral("Recover"), QMessageBox::AcceptRole);
        QPushButton *discard = box.addButton(QMessageBox::Discard);
        box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box.setDefaultButton(recover);
        box.exec();
        // The box mixes its own buttons with a standard one, so the answer is read by comparing
        // button pointers.
        if (box.clickedButton() == discard) {
            one.Discard();
            continue;
        }
        // Not Now is the only button with the reject role, so Escape and closing the box count as
        // it too, and dismissing the question never deletes work.
        if (box.clickedButton() != recover)
            return false;  // kept, and offered again at the next start
        QString error;
        if (keeper_->Recover(one, &error)) {
            status_->showMessage(QStringLiteral("Recovered the unsaved work"), 8000);
            return true;
        }
        QMessageBox::warning(this, QStringLiteral("Recover"), QStringLiteral("Cannot recover the work: %1").arg(error));
        return false;
    }
    return false;
}

void MainWindow::BuildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Open &Image..."), QKeySequence::Open, this, &MainWindow::OpenImageDialog);
    file->addAction(QStringLiteral("Open Image Se&quence..."), this, &MainWindow::OpenSequenceDialog);
    file->addAction(QStringLiteral("Open S&cene..."), this, &MainWindow::OpenSceneDialog);
    file->addAction(QStringLiteral("Open &Project..."), this, &MainWindow::OpenProjectDialog);
    file->addAction(QStringLiteral("&Save Project"), QKeySequence::Save, this, &MainWindow::SaveProject);
    file->addAction(QStringLiteral("Save Project &As..."), QKeySequence::SaveAs, this, &MainWindow::SaveProjectAs);
    file->addSeparator();
    file->addAction(QStringLiteral("&Export Frames..."), this, &MainWindow::ExportFramesDialog);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    undo_ = edit->addAction(QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), this,
                            [this]() { document_.Undo(); });
    redo_ = edit->addAction(QStringLiteral("&Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this,
                            [this]() { document_.Redo(); });
    // On the window as well, so the keys work wherever the focus is.
    addAction(undo_);
    addAction(redo_);
    edit->addSeparator();
    edit->addAction(QStringLiteral("Clear Distortion"), this,
                    [this]() { document_.PressButton(kParamClearDistortion); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("&Fit"), QKeySequence(Qt::SHIFT | Qt::Key_Slash), this,
                    [this]() { active_view()->Fit(); });
    view->addAction(QStringLiteral("&100 %"), QKeySequence(Qt::CTRL | Qt::Key_1), this,
                    [this]() { active_view()->Actual(); });
    QMenu *resolution = view->addMenu(QStringLiteral("&Resolution"));
    // n is captured by value, so each entry keeps its own factor from 1 to 4 after the loop has
    // ended.
    for (int n = 1; n <= 4; ++n)
        resolution->addAction(ResolutionName(n), this, [this, n]() {
            active_view()->SetDownsample(n);
        });
    view->addSeparator();
    view->addAction(QStringLiteral("&Composition Panel"), this, [this]() { ShowLayerPanel(false); });
    view->addAction(QStringLiteral("&Layer Panel"), this, [this]() { ShowLayerPanel(true); });

    QMenu *render = menuBar()->addMenu(QStringLiteral("&Render"));
    // Qt menus hide tooltips by default, and the reason that OpenCL is disabled is given in one.
    render->setToolTipsVisible(true);
    // An action group is exclusive by default: checking one device unchecks the other.
    auto *devices = new QActionGroup(this);
    cpu_ = render->addAction(QStringLiteral("&CPU"), this, [this]() { ChooseGpu(PF_GPU_Framework_NONE); });
    opencl_ = render->addAction(QStringLiteral("&OpenCL"), this, [this]() { ChooseGpu(PF_GPU_Framework_OPENCL); });
    for (QAction *a : {cpu_, opencl_}) {
        a->setCheckable(true);
        devices->addAction(a);
    }
    // setChecked doesn't emit triggered, so marking the first choice doesn't call ChooseGpu.
    cpu_->setChecked(true);
    // Asked when the menu opens: finding a device takes a moment.
    connect(render, &QMenu::aboutToShow, this, &MainWindow::UpdateGpuChoices);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About Merivane"), this, [this]() { ShowMessage(document_.AboutText()); });
}

void MainWindow::OpenImageDialog()
{
    // Unsaved work is dealt with before the file dialog. Cancelling either step returns before the
    // document is replaced.
    if (!MaySetDocumentAside())
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Image"), QString(),
                                                      QStringLiteral("Images (*.png *.tif *.tiff *.exr *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!document_.OpenImage(path, &error))
        QMessageBox::warning(this, QStringLiteral("Open Image"), error);
    else
        keeper_->Opened(QString());
}

void MainWindow::OpenProjectDialog()
{
    if (!MaySetDocumentAside())
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Project"), QString(),
                                                      QStringLiteral("Projects (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    // Unlike the other open dialogs, this one passes its path on to keeper_, so that Save Project
    // can write back to the same file.
    if (!document_.LoadProject(path, &error))
        QMessageBox::warning(this, QStringLiteral("Open Project"), error);
    else
        keeper_->Opened(path);
}

void MainWindow::OpenSequenceDialog()
{
    if (!MaySetDocumentAside())
        return;
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open Image Sequence (pick any one frame)"), QString(),
                                     QStringLiteral("Images (*.png *.tif *.tiff *.exr *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    QString error;
    // The dialog returns the name of an existing frame, not a pattern, so OpenSequence is called
    // directly; OpenFile would load that name as a single image.
    if (!document_.OpenSequence(path, &error))
        QMessageBox::warning(this, QStringLiteral("Open Image Sequence"), error);
    else
        keeper_->Opened(QString());
}

void MainWindow::OpenSceneDialog()
{
    if (!MaySetDocumentAside())
        return;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Scene"), QString(),
                                                      QStringLiteral("Scenes (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    // The menu entry already says that the file is a scene, so the content test in OpenFile is not
    // repeated.
    if (!document_.OpenScene(path, &error))
        QMessageBox::warning(this, QStringLiteral("Open Scene"), error);
    else
        keeper_->Opened(QString());
}

void MainWindow::ExportFramesDialog()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Export Frames To"));
    if (folder.isEmpty())
        return;
    const A_long first = document_.start_frame(), last = document_.end_frame();
    // Both ends are included, hence the + 1: frames 0 to 47 make 48 steps.
    QProgressDialog progress(QStringLiteral("Rendering frames %1 to %2...").arg(first).arg(last),
                             QStringLiteral("Cancel"), 0, static_cast<int>(last - first + 1), this);
    progress.setWindowTitle(QStringLiteral("Export Frames"));
    // The callbacks process events during the export, so the window's input is blocked to keep the
    // user from editing the document meanwhile.
    progress.setWindowModality(Qt::WindowModal);
    // By default Qt holds a progress dialog back for some seconds; zero shows it straight away.
    progress.setMinimumDuration(0);
    const ExportOutcome outcome = ExportFrames(
        document_, folder, first, last, [&progress](int done, int) { progress.setValue(done); },
        [&progress]() {
            // The export runs inside this call, so a click on Cancel is noticed only if waiting
            // events are handled here before wasCanceled is read.
            QCoreApplication::processEvents();
            return progress.wasCanceled();
        });
    // An export that stops early never reaches the dialog's maximum, so the dialog is closed
    // explicitly.
    progress.reset();
    // An error takes precedence over the summary. In the summary the folder is inserted last,
    // because a "%2" in its name would be filled in by a later arg.
    if (!outcome.error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Export Frames"), outcome.error);
    else
        status_->showMessage(QStringLiteral("%1 %2 frames to %3")
                                 .arg(outcome.cancelled ? QStringLiteral("Cancelled after") : QStringLiteral("Wrote"))
                                 .arg(outcome.written)
                                 .arg(folder),
                             8000);
}

void MainWindow::UpdateGpuChoices()
{
    // Only the enabled state and the tooltip change here; which device is checked is left alone.
    QString why;
    const bool available = document_.OpenCLAvailable(&why);
    opencl_->setEnabled(available);
    opencl_->setToolTip(available ? QStringLiteral("Render on the OpenCL device")
                                  : QStringLiteral("OpenCL is not available: %1").arg(why));
}

void MainWindow::ChooseGpu(PF_GPU_Framework gpu)
{
    QString error;
    if (!document_.SetGpu(gpu, &error)) {
        // The action group has already moved the check mark to the clicked entry, so it is set
        // back to the device that the document still uses.
        cpu_->setChecked(document_.gpu() == PF_GPU_Framework_NONE);
        opencl_->setChecked(document_.gpu() == PF_GPU_Framework_OPENCL);
        ShowMessage(error);
        return;
    }
    // Both views are switched, so the one behind is on the same device when its tab comes forward.
    for (PanelView *view : {composition_->view(), layer_->view()})
        view->SetGpu(gpu);
    status_->showMessage(gpu == PF_GPU_Framework_NONE ? QStringLiteral("Rendering on the CPU")
                                                      : QStringLiteral("Rendering through OpenCL"),
                         5000);
}

QString MainWindow::ChooseProjectToSave()
{
    // Starts at the current project file and returns an empty string when the user cancels.
    // MaySetDocumentAside uses it as well as SaveProjectAs.
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Project"), keeper_->file(),
                                        QStringLiteral("Projects (*.json)"));
}

bool MainWindow::SaveProject()
{
    // A document that has no project file yet takes the Save As route, whose result is returned.
    if (keeper_->file().isEmpty())
        return SaveProjectAs();
    QString error;
    if (keeper_->Save(keeper_->file(), &error))
        return true;
    QMessageBox::warning(this, QStringLiteral("Save Project"), error);
    return false;
}

bool MainWindow::SaveProjectAs()
{
    const QString path = ChooseProjectToSave();
    // Cancelling the dialog returns false without a message, while a failed save below returns
    // false after a warning.
    if (path.isEmpty())
        return false;
    QString error;
    if (keeper_->Save(path, &error))
        return true;
    QMessageBox::warning(this, QStringLiteral("Save Project"), error);
    return false;
}

void ApplyTheme(QApplication &app, headless::ThemeKind theme)
{
    // The style is set first because the light theme reads its palette from it. Fusion draws with
    // palette colours on every platform, which the dark palette below relies on.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (theme == headless::ThemeKind::kLight) {
        app.setPalette(app.style()->standardPalette());
        return;
    }
    QPalette p;
    const QColor window(50, 50, 50), base(35, 35, 35), text(220, 220, 220), disabled(120, 120, 120);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(44, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group sets the colour for the disabled state too, so the dimmed text has
    // to be set after the general colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    app.setPalette(p);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A stroke in progress ends before the panels go, so the effect closes
    // its undo group.
    composition_->view()->gestures().Finish();
    layer_->view()->gestures().Finish();
    // The question comes after both strokes have ended, so a save includes them. Cancel or a
    // failed save ignores the event and the window stays open.
    if (MaySetDocumentAside())
        event->accept();
    else
        event->ignore();
}

}  // namespace studio
}  // namespace mv
