// The document's life between files: whether it differs from the file it
// was opened from or saved to (the window's modified marker), saving, the
// question asked before unsaved changes are set aside, the autosave to the
// recovery folder, and recovering what a studio left behind.
//
// The document counts as modified when its whole text (values, mesh
// keyframes, composition, masks; see document_snapshot.h) differs from the
// text it had when last opened or saved, so undoing back to the saved state
// clears the marker. The text is looked at after the document says its
// values, masks, layer or time changed, never during a stroke: a stroke is
// looked at once it ends. The autosave follows a few seconds after the first
// change not yet autosaved, waiting for a stroke in progress to end.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "recovery.h"

namespace mv {
namespace studio {

class Document;

// What to do with unsaved changes.
enum class UnsavedChoice { kSave, kDiscard, kCancel };

class WorkKeeper : public QObject {
    Q_OBJECT
public:
    // `stroking` tells whether a stroke is in progress; `recovery_directory`
    // holds the autosave (RecoveryDirectory() in the studio).
    WorkKeeper(Document &document, std::function<bool()> stroking, const QString &recovery_directory,
                    QObject *parent = nullptr);
    ~WorkKeeper() override;

    bool modified() const { return modified_; }
    // The project file the document is saved to; empty before the first save.
    QString file() const { return file_; }
    // The name the window shows: the project's, else the layer's file name.
    QString DisplayName() const;

    // Milliseconds from a change to its autosave (3000 by default).
    void SetAutosaveDelay(int milliseconds) { autosave_delay_ = milliseconds; }
    QString autosave_path() const { return recovery_.path(); }

    // After a file was opened: the document as it is now is the saved state,
    // `project` (empty for an image, sequence or scene) its file.
    void Opened(const QString &project);
    // Saves to `path`; on success the document is unmodified there and the
    // autosave is removed. On failure nothing changes and `error` says why.
    bool Save(const QString &path, QString *error);

    // Before the document is closed or replaced: unmodified documents go on
    // at once; otherwise `ask` decides. Save writes to the document's file,
    // or to what `choose_path` gives (empty: cancelled); a failed save says
    // why in `error` and keeps the document as it is. True when the caller
    // may go on; after a discard the autosave is removed.
    bool SetAside(const std::function<UnsavedChoice()> &ask, const std::function<QString()> &choose_path,
                  QString *error);

    // Loads what a studio left behind into this (fresh) document, which then
    // counts as modified against the file it had, and is autosaved at once;
    // the left-over file is removed only after that. False, with `error`,
    // when the file cannot be read or loaded; it is kept then.
    bool Recover(LeftOver &left, QString *error);

    // Looks at the document now (normally done after its change signals).
    void Check();

signals:
    void modifiedChanged(bool modified);
    void fileChanged();
    void autosaved(const QString &path);
    void autosaveFailed(const QString &error);

private:
    bool Text(std::string &text, QString *error);
    void Schedule();
    void Autosave();
    void SetModified(bool modified);
    // The document as it is now is the saved state of `file`; true when
    // that is another file than before.
    bool MarkSaved(const QString &file);
    QString Place() const;

    Document &document_;
    std::function<bool()> stroking_;
    QString directory_;
    RecoverySession recovery_;
    QString file_;
    bool modified_ = false;
    bool discarded_ = false;
    QByteArray saved_, autosaved_;
    int autosave_delay_ = 3000;
    QTimer check_timer_, autosave_timer_;
};

}  // namespace studio
}  // namespace mv
