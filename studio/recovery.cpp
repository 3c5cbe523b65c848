/*
 * Keeps one autosave file per running studio under a lock, and lets a later start claim the files
 * whose lock it can take. A RecoverySession fixes its path when built, but makes the folder and
 * takes the lock in its first Write, then holds that lock until it is destroyed. FindLeftOvers
 * tries the lock beside each file and moves the ones it gets into LeftOver objects, which keep
 * them until Discard or destruction. Both sides must build the lock's name with LockName, or they
 * would not exclude each other.
 */
#include "recovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace mv {
namespace studio {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString LockName(const QString &path) { return path + QStringLiteral(".lock"); }

// The folder, made when missing; private to the user either way.
bool MakeFolder(const QString &directory, QString *error)
{
    if (!QDir().mkpath(directory)) {
        if (error)
            *error = QStringLiteral("%1: cannot create the recovery folder").arg(directory);
        return false;
    }
    // On Unix a folder can only be entered with its execute bit, hence ExeOwner beside read and
    // write.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

}  // namespace

QString RecoveryDirectory()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    QString base;
    // The directory variables must be absolute; a relative one is ignored.
    if (!state.isEmpty() && QDir::isAbsolutePath(state)) {
        base = state;
    } else {
        const QString home = qEnvironmentVariable("HOME");
        // With an empty result Write fails with a message and FindLeftOvers finds nothing.
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QStringLiteral("/merivane/recovery"));
}

RecoverySession::RecoverySession(const QString &directory) : directory_(directory)
{
    // The UTC start time to the millisecond plus the process id keeps two studios started together
    // apart.
    if (!directory_.isEmpty())
        path_ = directory_ + QStringLiteral("/%1-%2.json")
                                 .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz")))
                                 .arg(QCoreApplication::applicationPid());
}

RecoverySession::~RecoverySession()
{
    if (lock_)
        lock_->unlock();
}

bool RecoverySession::Write(const std::string &text, QString *error)
{
    if (path_.isEmpty()) {
        if (error)
            *error = QStringLiteral("No state directory to keep a recovery copy in (set HOME or XDG_STATE_HOME).");
        return false;
    }
    if (!MakeFolder(directory_, error))
        return false;
    // The lock comes before the file, so another studio never sees this one unlocked. It moves
    // into lock_ only once taken, so a failed attempt is tried again by the next Write.
    if (!lock_) {
        auto lock = std::make_unique<QLockFile>(LockName(path_));
        // Held for the whole run: never stale while this studio lives.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            if (error)
                *error = QStringLiteral("%1: cannot take the recovery lock").arg(LockName(path_));
            return false;
        }
        lock_ = std::move(lock);
    }
    QSaveFile out(path_);
    // Permissions are narrowed before any text goes in. If a step fails, a short write included,
    // nothing is committed and the previous autosave stays.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !out.commit()) {
        if (error)
            *error = QStringLiteral("%1: cannot write: %2").arg(path_, out.errorString());
        return false;
    }
    written_ = true;
    return true;
}

void RecoverySession::Remove()
{
    // The lock stays held, so a later Write can use the same path again.
    if (written_)
        QFile::remove(path_);
    written_ = false;
}

LeftOver::LeftOver(QString path, std::unique_ptr<QLockFile> lock) : path_(std::move(path)), lock_(std::move(lock)) {}

LeftOver::~LeftOver()
{
    // A moved-from or discarded object has no lock. Otherwise only the lock goes and the file
    // stays for another start to find.
    if (lock_)
        lock_->unlock();
}

QDateTime LeftOver::written() const { return QFileInfo(path_).lastModified(); }

bool LeftOver::Read(std::string &text, QString *error) const
{
    QFile in(path_);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot read: %2").arg(path_, in.errorString());
        return false;
    }
    text = in.readAll().toStdString();
    return true;
}

void LeftOver::Discard()
{
    // The file goes while the lock is still held, so no other studio can claim it in between.
    QFile::remove(path_);
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

std::vector<LeftOver> FindLeftOvers(const QString &directory)
{
    std::vector<LeftOver> found;
    if (directory.isEmpty())
        return found;
    // The pattern does not match the lock files, whose names end in ".json.lock".
    const QFileInfoList files =
        QDir(directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo &file : files) {
        auto lock = std::make_unique<QLockFile>(LockName(file.absoluteFilePath()));
        // A lock whose studio is gone is taken over; a live one is left.
        if (lock->tryLock(0))
            found.emplace_back(file.absoluteFilePath(), std::move(lock));
    }
    return found;
}

}  // namespace studio
}  // namespace mv
