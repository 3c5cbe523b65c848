// The window never drops unsaved work without asking: the title marks a
// modified document, closing one asks to save, discard or cancel, and a save
// that cannot be written says so and keeps the document open and modified.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <ostream>

#include "main_window.h"
#include "param_index.h"
#include "studio_fixture.h"

namespace {

using mv::studio::MainWindow;

class UnsavedChangesTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<MainWindow>(doc());
        mvtest::ShowAt(*window_, 1000, 700);
        window_->keeper().SetAutosaveDelay(200);
        // A project on disk, opened: the document is its file, unmodified.
        QString error;
        ASSERT_TRUE(window_->OpenFile(QStringLiteral(MV_SAMPLE_DIR "/scene.json"), &error)) << error.toStdString();
        ASSERT_TRUE(doc().SaveProject(project_, &error)) << error.toStdString();
        ASSERT_TRUE(window_->OpenFile(project_, &error)) << error.toStdString();
        saved_ = Contents(project_);
        ASSERT_FALSE(saved_.isEmpty());
    }
    void TearDown() override
    {
        window_.reset();
        StudioTest::TearDown();
    }
    static QByteArray Contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A change the effect stores: the brush size.
    void Modify()
    {
        doc().SetFloat(mv::kParamBrushSize, doc().Param(mv::kParamBrushSize).u.fs_d.value + 17.0);
        QTest::qWait(20);
    }

    QTemporaryDir dir_;
    QString project_ = QDir(dir_.path()).filePath(QStringLiteral("work.json"));
    QByteArray saved_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(UnsavedChangesTest, TheTitleMarksUnsavedChangesUntilTheyAreSavedOrTakenBack)
{
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("work.json[*] - Merivane Studio"));
    EXPECT_FALSE(window_->isWindowModified());
    const double size = doc().Param(mv::kParamBrushSize).u.fs_d.value;
    Modify();
    EXPECT_TRUE(window_->isWindowModified());
    // Back to the saved value: nothing is unsaved any more.
    doc().SetFloat(mv::kParamBrushSize, size);
    QTest::qWait(20);
    EXPECT_FALSE(window_->isWindowModified());
    Modify();
    ASSERT_TRUE(window_->SaveProject());
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_NE(Contents(project_), saved_);
}

struct Answer {
    const char *button;
    bool closes;
    bool saves;
};

void PrintTo(const Answer &a, std::ostream *os) { *os << a.button; }

class QuestionTest : public UnsavedChangesTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(QuestionTest, ClosingAModifiedDocumentAsksAndDoesWhatTheAnswerSays)
{
    const Answer a = GetParam();
    Modify();
    ASSERT_TRUE(window_->isWindowModified());
    std::string expected;
    QString error;
    ASSERT_TRUE(doc().ProjectText(project_, expected, &error));
    // Autosaved before the question, so a discard has something to remove.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return QFile::exists(window_->keeper().autosave_path()); }, 10000));
    const QString autosave = window_->keeper().autosave_path();

    const auto seen = mvtest::AnswerBoxes({QString::fromLatin1(a.button)});
    EXPECT_EQ(window_->close(), a.closes);
    ASSERT_EQ(seen->size(), 1);
    EXPECT_TRUE(seen->front().contains(QStringLiteral("work.json has unsaved changes"))) << seen->front().toStdString();
    EXPECT_EQ(window_->isVisible(), !a.closes);
    EXPECT_EQ(window_->isWindowModified(), !a.saves);
    if (a.saves)
        EXPECT_EQ(Contents(project_).toStdString(), expected);
    else
        EXPECT_EQ(Contents(project_), saved_);
    // Saved or discarded work leaves nothing to recover; cancelled work
    // keeps its autosave.
    window_.reset();
    EXPECT_EQ(QFile::exists(autosave), !a.closes);
}

INSTANTIATE_TEST_SUITE_P(EveryAnswer, QuestionTest,
                         ::testing::Values(Answer{"Save", true, true}, Answer{"Discard", true, false},
                                           Answer{"Cancel", false, false}),
                         [](const ::testing::TestParamInfo<Answer> &info) { return std::string(info.param.button); });

TEST_F(UnsavedChangesTest, AnUnmodifiedDocumentClosesWithoutAQuestion)
{
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(window_->MaySetDocumentAside());
}

TEST_F(UnsavedChangesTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheDocument)
{
    Modify();
    // The project's place can no longer take a file (a folder stands there
    // now), whoever runs the test.
    ASSERT_TRUE(QFile::remove(project_));
    ASSERT_TRUE(QDir().mkpath(project_));
    const auto seen = mvtest::AnswerBoxes({QStringLiteral("Save"), QStringLiteral("OK")});
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(seen->size(), 2);
    EXPECT_TRUE(seen->at(0).contains(QStringLiteral("unsaved changes")));
    EXPECT_TRUE(seen->at(1).contains(project_ + QStringLiteral(": cannot write"))) << seen->at(1).toStdString();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isWindowModified());
    EXPECT_EQ(window_->keeper().file(), project_);
}

}  // namespace
