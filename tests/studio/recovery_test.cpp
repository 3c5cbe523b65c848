// Work survives the studio's death: a studio killed (SIGKILL) after painting
// is offered back at the next start, and recovering it gives the document
// exactly as autosaved. Autosaves wait for strokes to end, are replaced
// atomically, and are not offered while their studio still runs.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "work_keeper.h"
#include "document_snapshot.h"
#include "main_window.h"
#include "mesh_format.h"
#include "param_index.h"
#include "recovery.h"
#include "studio_fixture.h"

namespace {

using mv::studio::WorkKeeper;
using mv::studio::MainWindow;

// Gives an empty array for a file that cannot be opened as well as for an empty one, so a caller
// that needs the file has to check for that.
QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RecoveryTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        ASSERT_TRUE(state_.isValid());
        old_state_ = qgetenv("XDG_STATE_HOME");
        // Points the state directory at a temporary folder, so the tests neither find nor leave
        // autosaves in the user's own.
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
    }
    void TearDown() override
    {
        qputenv("XDG_STATE_HOME", old_state_);
        StudioTest::TearDown();
    }
    // Spelled out here instead of asking RecoveryDirectory(), so the tests compare the studio's
    // choice with an independent value.
    QString Folder() const { return state_.path() + QStringLiteral("/merivane/recovery"); }

    QTemporaryDir state_;
    QByteArray old_state_;
};

// A child process paints and autosaves, is killed, and a window in this process then recovers its
// file. The bytes read before recovery are the reference for everything checked after it.
TEST_F(RecoveryTest, AKilledStudiosWorkIsRecoveredAsAutosaved)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // The child's errors go straight to the test's own output, leaving its standard output for the
    // autosave line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(MV_STUDIO_CHILD_PATH), {QStringLiteral(MV_SAMPLE_DIR "/astronaut.png")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray line;
    // Output can arrive in pieces, so it is gathered until a newline. The wait also ends when the
    // child stops early, and the check on the line then fails at once instead of after two
    // minutes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() {
            child.waitForReadyRead(50);
            line += child.readAllStandardOutput();
            return line.contains('\n') || child.state() == QProcess::NotRunning;
        },
        120000))
        << "the studio never autosaved";
    ASSERT_TRUE(line.startsWith("autosaved ")) << line.toStdString();
    // Skips the ten characters of "autosaved " and drops the newline, so "autosaved /tmp/a.json"
    // gives "/tmp/a.json".
    const QString autosave = QString::fromLocal8Bit(line.mid(10).trimmed());
    child.kill();  // SIGKILL: nothing of the studio's own ending runs
    ASSERT_TRUE(child.waitForFinished(10000));
    // Shows that the signal ended the child, not a normal return from its main.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Read now, because recovering removes this file.
    const QByteArray autosaved = Contents(autosave);
    ASSERT_FALSE(autosaved.isEmpty());
    EXPECT_EQ(QFileInfo(autosave).absolutePath(), Folder());
    // The autosave holds the user's work, so neither the group nor others may read it.
    EXPECT_EQ(QFile::permissions(autosave) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // The next start: offered, and accepted.
    MainWindow window(doc());
    mvtest::ShowAt(window, 1000, 700);
    // Arranged before OfferRecovery(), because the box appears and has to be answered within that
    // call.
    const auto seen = mvtest::AnswerBoxes({QStringLiteral("Recover")});
    ASSERT_TRUE(window.OfferRecovery());
    ASSERT_EQ(seen->size(), 1);
    EXPECT_TRUE(seen->front().contains(QStringLiteral("ended without closing"))) << seen->front().toStdString();

    // Mesh, values, masks and composition, byte for byte.
    std::string now;
    QString error;
    ASSERT_TRUE(mv::studio::SnapshotText(doc(), window.keeper().file(), Folder() + QStringLiteral("/document.json"),
                                         now, &error))
        << error.toStdString();
    // Writing the recovered document out again and comparing the text covers whatever a snapshot
    // stores, including parts not checked one by one below.
    EXPECT_EQ(now, autosaved.toStdString());
    // What was painted is there (not an empty mesh), and is unsaved work.
    EXPECT_NE(MeshBytes(), mv::EmptyMesh());
    // The brush size and the feather are the values the child set after its strokes.
    EXPECT_EQ(doc().Param(mv::kParamBrushSize).u.fs_d.value, 77.5);
    ASSERT_EQ(doc().masks().size(), 1u);
    EXPECT_EQ(doc().masks()[0].feather.value.x, 3.25);
    EXPECT_TRUE(window.isWindowModified());
    // Qt keeps the [*] in windowTitle() as the place for its modified mark, so it is part of the
    // expected text.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("astronaut.png[*] - Merivane Studio"));
    // The recovered work is in this studio's own autosave, the old one gone.
    EXPECT_FALSE(QFile::exists(autosave));
    // The work was moved, not just loaded: a second crash right after recovery would still find it
    // on disk.
    EXPECT_EQ(Contents(window.keeper().autosave_path()), autosaved);
    EXPECT_TRUE(mv::studio::FindLeftOvers(Folder()).empty()) << "a running studio's autosave is not left over";
}

TEST_F(RecoveryTest, AutosaveWaitsForTheStrokeToEnd)
{
    doc().SetLayer(PatternLayer(64, 48));
    bool stroking = false;
    WorkKeeper keeper(doc(), [&stroking]() { return stroking; }, Folder());
    // With a delay of 50 ms, the 400 ms wait below is eight times as long as an autosave needs to
    // fall due.
    keeper.SetAutosaveDelay(50);
    QStringList saved;
    QObject::connect(&keeper, &WorkKeeper::autosaved, [&saved](const QString &path) { saved << path; });

    stroking = true;
    doc().SetFloat(mv::kParamBrushSize, 90.0);
    QTest::qWait(400);
    EXPECT_TRUE(saved.isEmpty()) << "autosaved during a stroke";
    EXPECT_FALSE(keeper.modified()) << "looked at during a stroke";
    stroking = false;
    // Nothing tells the keeper that the stroke is over; clearing the flag has to be enough for the
    // held-back autosave to follow.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !saved.isEmpty(); }, 5000));
    EXPECT_TRUE(keeper.modified());
    mv::studio::Snapshot snapshot;
    QString error;
    EXPECT_TRUE(mv::studio::ReadSnapshot(Contents(saved.front()).toStdString(), snapshot, &error))
        << error.toStdString();
    // No change, no new autosave.
    QTest::qWait(200);
    // Four more delays have passed without a change, so the count stays at one.
    EXPECT_EQ(saved.size(), 1);
}

TEST_F(RecoveryTest, TheRecoveryFolderFollowsTheStateDirectory)
{
    // The fixture puts back XDG_STATE_HOME but not HOME, so this test keeps the old value itself.
    const QByteArray home = qgetenv("HOME");
    struct Case {
        const char *state;
        const char *home;
        const char *folder;
    };
    // An empty state directory counts as unset and falls back to HOME. When neither gives an
    // absolute path, the result is empty.
    const Case kCases[] = {
        {"/srv/state", "/home/ann", "/srv/state/merivane/recovery"},
        {"", "/home/ann", "/home/ann/.local/state/merivane/recovery"},
        // Relative directory variables are ignored.
        {"state", "/home/ann", "/home/ann/.local/state/merivane/recovery"},
        {"", "relative", ""},
    };
    for (const Case &c : kCases) {
        qputenv("XDG_STATE_HOME", c.state);
        qputenv("HOME", c.home);
        // EXPECT, not ASSERT: a failing case must not leave the test before HOME is put back.
        EXPECT_EQ(mv::studio::RecoveryDirectory(), QString::fromLatin1(c.folder)) << c.state << " " << c.home;
    }
    qputenv("HOME", home);
}

}  // namespace
