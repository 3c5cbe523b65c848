// The recovery folder: where a running studio keeps the autosave of its
// document, and where the next start finds what a studio that ended without
// closing (a crash, a kill, a power cut) left behind.
//
// The folder is "merivane/recovery" in the user's state directory
// ($XDG_STATE_HOME, else ~/.local/state), private to the user. Each running
// studio writes one file, "<start time>-<process id>.json", replaced
// atomically on every autosave, and holds a lock file beside it while it
// runs; a file whose lock no running studio holds is left over.
#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace mv {
namespace studio {

// $XDG_STATE_HOME/merivane/recovery when that is an absolute path, else
// ~/.local/state/merivane/recovery. Empty when neither can be found.
QString RecoveryDirectory();

// The autosave file of this studio while it runs.
class RecoverySession {
public:
    // Nothing is created until the first Write.
    explicit RecoverySession(const QString &directory);
    ~RecoverySession();
    RecoverySession(const RecoverySession &) = delete;
    RecoverySession &operator=(const RecoverySession &) = delete;

    // Replaces the file with `text` atomically (written beside it and
    // renamed), creating the folder (owner only) and taking the lock first.
    bool Write(const std::string &text, QString *error);
    // Removes the file: nothing is left to recover.
    void Remove();
    QString path() const { return path_; }
    bool written() const { return written_; }

private:
    QString directory_, path_;
    std::unique_ptr<QLockFile> lock_;
    bool written_ = false;
};

// A file a studio left behind, claimed (its lock held) by this process so
// that no other studio offers it at the same time.
class LeftOver {
public:
    LeftOver(QString path, std::unique_ptr<QLockFile> lock);
    ~LeftOver();
    LeftOver(LeftOver &&) = default;
    LeftOver &operator=(LeftOver &&) = default;

    QString path() const { return path_; }
    QDateTime written() const;
    // The file's text; false with `error` when it cannot be read.
    bool Read(std::string &text, QString *error) const;
    // Deletes the file and its lock: recovered, or given up by the user.
    void Discard();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

// Files in `directory` whose studio is no longer running, newest first.
std::vector<LeftOver> FindLeftOvers(const QString &directory);

}  // namespace studio
}  // namespace mv
