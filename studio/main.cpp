// merivane-studio: a window to paint in with the effect module, hosted by
// the headless host. Unsaved work is autosaved to the recovery folder and
// offered back at the next start if the studio ends without closing.
//
//   merivane-studio [IMAGE | SEQUENCE | SCENE.json | PROJECT.json] [--frame N] [--theme dark|light]
//                   [--screenshot OUT.png]
#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "document.h"
#include "main_window.h"
#include "picture_file.h"

namespace {

// Whether the command line asks only for the help text, which needs no
// window system (Qt's GUI would stop the program without a display first).
bool AsksForHelp(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> help_only;
    if (AsksForHelp(argc, argv))
        help_only = std::make_unique<QCoreApplication>(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Paint with the Merivane effect on a layer."));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("file"), QStringLiteral("An image, a numbered sequence (frame_####.png), a scene or a project (.json)."));
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Write a picture of the window once the first frame is shown, then quit."),
                            QStringLiteral("PNG"));
    args.addOption(shot);
    QCommandLineOption theme_option(QStringLiteral("theme"), QStringLiteral("Interface theme: dark (default) or light."),
                                    QStringLiteral("THEME"), QStringLiteral("dark"));
    args.addOption(theme_option);
    QCommandLineOption frame_option(QStringLiteral("frame"), QStringLiteral("The frame to show first."),
                                    QStringLiteral("N"));
    args.addOption(frame_option);
    if (help_only)
        args.process(*help_only);  // prints the help and exits
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Merivane Studio"));
    args.process(app);
    mv::headless::ThemeKind theme;
    if (!mv::headless::ParseTheme(args.value(theme_option).toStdString(), &theme)) {
        std::fprintf(stderr, "merivane-studio: --theme must be dark or light\n");
        return 2;
    }
    mv::studio::ApplyTheme(app, theme);

    QString error;
    std::unique_ptr<mv::studio::Document> document =
        mv::studio::Document::Open(mv::headless::ModulePath(MV_MODULE_PATH), &error, theme);
    if (!document) {
        std::fprintf(stderr, "merivane-studio: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    int status = 0;
    {
        mv::studio::MainWindow window(*document);
        // Work a studio left unsaved when it ended without closing is offered
        // first; recovered, it takes the place of the files named.
        bool recovered = false;
        if (!args.isSet(shot)) {
            window.show();
            recovered = window.OfferRecovery();
        }
        for (const QString &path : recovered ? QStringList() : args.positionalArguments())
            if (!window.OpenFile(path, &error)) {
                std::fprintf(stderr, "merivane-studio: %s\n", error.toLocal8Bit().constData());
                return 1;
            }
        if (args.isSet(frame_option)) {
            bool ok = false;
            const int frame = args.value(frame_option).toInt(&ok);
            if (!ok || frame < document->start_frame() || frame > document->end_frame()) {
                std::fprintf(stderr, "merivane-studio: --frame must be a frame from %d to %d\n",
                             document->start_frame(), document->end_frame());
                return 2;
            }
            document->SetTime(frame);
        }
        window.show();
        if (args.isSet(shot)) {
            const QString out = args.value(shot);
            mv::studio::PanelView *view = window.active_view();
            QObject::connect(view, &mv::studio::PanelView::frameShown, &window, [&]() {
                if (view->frame().serial < view->requested_serial())
                    return;
                QString why;
                if (!mv::studio::SavePicture(window.grab().toImage(), out, &why)) {
                    std::fprintf(stderr, "merivane-studio: %s\n", why.toLocal8Bit().constData());
                    QApplication::exit(1);
                    return;
                }
                QApplication::quit();
            });
        }
        status = QApplication::exec();
    }
    return status;
}
