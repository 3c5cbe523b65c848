#include "work_keeper.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "document.h"
#include "document_snapshot.h"

namespace mv {
namespace studio {

namespace {

// A stroke in progress is looked at again this often until it ends.
constexpr int kStrokePollMs = 250;

QByteArray Digest(const std::string &text)
{
    return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha256);
}

}  // namespace

WorkKeeper::WorkKeeper(Document &document, std::function<bool()> stroking,
                                 const QString &recovery_directory, QObject *parent)
    : QObject(parent), document_(document), stroking_(std::move(stroking)), directory_(recovery_directory),
      recovery_(recovery_directory)
{
    check_timer_.setSingleShot(true);
    check_timer_.setInterval(0);
    connect(&check_timer_, &QTimer::timeout, this, &WorkKeeper::Check);
    autosave_timer_.setSingleShot(true);
    connect(&autosave_timer_, &QTimer::timeout, this, &WorkKeeper::Autosave);
    // Many signals in one turn of the event loop make one look.
    for (auto signal : {&Document::valuesChanged, &Document::masksChanged, &Document::layerChanged,
                        &Document::timeChanged})
        connect(&document_, signal, this, &WorkKeeper::Schedule);
    std::string text;
    if (Text(text, nullptr))
        saved_ = Digest(text);
}

WorkKeeper::~WorkKeeper()
{
    // Unsaved work stays in the recovery folder unless it was given up; the
    // next start offers it.
    if (!modified_ || discarded_)
        recovery_.Remove();
}

QString WorkKeeper::Place() const
{
    // Every text is written as if beside the autosave, so layer paths read
    // the same in every session's recovery file.
    const QString folder = directory_.isEmpty() ? QDir::tempPath() : directory_;
    return folder + QStringLiteral("/document.json");
}

bool WorkKeeper::Text(std::string &text, QString *error)
{
    return SnapshotText(document_, file_, Place(), text, error);
}

QString WorkKeeper::DisplayName() const
{
    if (!file_.isEmpty())
        return QFileInfo(file_).fileName();
    const QString layer = document_.layer_path();
    return layer.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(layer).fileName();
}

void WorkKeeper::Schedule()
{
    if (!check_timer_.isActive())
        check_timer_.start();
}

void WorkKeeper::SetModified(bool modified)
{
    if (modified == modified_)
        return;
    modified_ = modified;
    emit modifiedChanged(modified_);
}

void WorkKeeper::Check()
{
    if (stroking_ && stroking_()) {
        check_timer_.start(kStrokePollMs);
        return;
    }
    std::string text;
    if (!Text(text, nullptr))
        return;
    const QByteArray now = Digest(text);
    SetModified(now != saved_);
    if (!modified_) {
        autosave_timer_.stop();
        recovery_.Remove();
        autosaved_.clear();
    } else if (now != autosaved_ && !autosave_timer_.isActive()) {
        autosave_timer_.start(autosave_delay_);
    }
}

void WorkKeeper::Autosave()
{
    if (stroking_ && stroking_()) {
        autosave_timer_.start(kStrokePollMs);
        return;
    }
    std::string text;
    QString error;
    if (!Text(text, &error)) {
        emit autosaveFailed(error);
        return;
    }
    const QByteArray now = Digest(text);
    SetModified(now != saved_);
    if (!modified_ || now == autosaved_)
        return;
    if (!recovery_.Write(text, &error)) {
        emit autosaveFailed(error);
        return;
    }
    autosaved_ = now;
    emit autosaved(recovery_.path());
}

bool WorkKeeper::MarkSaved(const QString &file)
{
    const bool moved = file != file_;
    file_ = file;
    std::string text;
    if (Text(text, nullptr))
        saved_ = Digest(text);
    autosave_timer_.stop();
    recovery_.Remove();
    autosaved_.clear();
    SetModified(false);
    return moved;
}

void WorkKeeper::Opened(const QString &project)
{
    check_timer_.stop();
    discarded_ = false;
    MarkSaved(project);
    // The layer may be new even where the project file is not.
    emit fileChanged();
}

bool WorkKeeper::Save(const QString &path, QString *error)
{
    if (!document_.SaveProject(path, error))
        return false;
    if (MarkSaved(path))
        emit fileChanged();
    return true;
}

bool WorkKeeper::SetAside(const std::function<UnsavedChoice()> &ask,
                               const std::function<QString()> &choose_path, QString *error)
{
    Check();
    if (!modified_)
        return true;
    switch (ask()) {
    case UnsavedChoice::kCancel:
        return false;
    case UnsavedChoice::kDiscard:
        discarded_ = true;
        autosave_timer_.stop();
        recovery_.Remove();
        return true;
    case UnsavedChoice::kSave:
        break;
    }
    const QString path = file_.isEmpty() ? choose_path() : file_;
    if (path.isEmpty())
        return false;
    return Save(path, error);
}

bool WorkKeeper::Recover(LeftOver &left, QString *error)
{
    std::string text;
    Snapshot snapshot;
    if (!left.Read(text, error) || !ReadSnapshot(text, snapshot, error))
        return false;
    // Read as the session that wrote it did: beside it, in the same folder.
    const QString place = QFileInfo(left.path()).absolutePath() + QStringLiteral("/document.json");
    if (!RestoreSnapshot(document_, snapshot, place, error))
        return false;
    check_timer_.stop();
    file_ = snapshot.saved_as;
    discarded_ = false;
    emit fileChanged();
    // The saved state is the file's, if it is still there to compare with;
    // either way the recovered work counts as unsaved.
    saved_.clear();
    SetModified(true);
    autosave_timer_.stop();
    Autosave();
    if (!recovery_.written())
        return true;  // kept: the autosave failed and said so
    left.Discard();
    return true;
}

}  // namespace studio
}  // namespace mv
