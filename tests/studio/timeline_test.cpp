// The timeline on the bundled scene: keyframe marks where the scene puts
// them, scrubbing renders the value the host interpolates (checked against
// the real command line rendering the same scene), keyframes added and
// removed as single undo steps, and playback that moves and stops.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <iterator>

#include "frame_image.h"
#include "json_document.h"
#include "main_window.h"
#include "param_index.h"
#include "studio_fixture.h"

namespace {

using mv::studio::MainWindow;

// Works the timeline with clicks and direct document calls, then reads the outcome back from the
// document, the bar's marks, the host's undo steps and rendered frames. SceneKeyFrames takes the
// expected frames from the scene file itself, so the marks are not checked against the code that
// made them. SetUp opens the scene, shows the window and waits for a frame, in that order, because
// clicks are placed from the geometry of the laid-out bar. The window is built on the document, so
// it is destroyed first.
const QString kScene = QStringLiteral(MV_SAMPLE_DIR "/scene.json");

// The frames the scene file puts its mesh keyframes on: seconds times fps.
std::vector<A_long> SceneKeyFrames()
{
    std::ifstream in(kScene.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mv::headless::Json scene;
    std::string error;
    // A failure is only recorded here: gtest's ASSERT macros return without a value, which a
    // function returning a vector cannot do.
    EXPECT_TRUE(mv::headless::ParseJsonDocument(text, scene, &error)) << error;
    const double fps = scene.at("fps").get<double>();
    std::vector<A_long> frames;
    // Rounding, not truncation, since the product can fall just short of a whole frame: 0.29 s at
    // 100 fps comes out as 28.999999999999996 and must count as frame 29.
    for (const auto &k : scene.at("mesh_keyframes"))
        frames.push_back(static_cast<A_long>(std::lround(k.at("time").get<double>() * fps)));
    return frames;
}

class TimelineTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        window_ = std::make_unique<MainWindow>(doc());
        QString error;
        ASSERT_TRUE(window_->OpenFile(kScene, &error)) << error.toStdString();
        mvtest::ShowAt(*window_, 1200, 800);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
    }
    void TearDown() override
    {
        window_.reset();
        StudioTest::TearDown();
    }
    mv::studio::PanelView &view() { return *window_->composition()->view(); }
    mv::studio::TimelineBar &bar() { return *window_->timeline()->bar(); }
    // Goes through the bar's own frame-to-pixel mapping. The cast drops the fraction, so the click
    // lands up to a pixel left of the exact position.
    void ClickFrame(A_long frame)
    {
        QTest::mouseClick(&bar(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(static_cast<int>(bar().FrameX(frame)), bar().height() / 2));
    }
    std::vector<A_long> Keys() { return doc().KeyframeTimes(mv::kParamDistortionMesh); }
    std::size_t UndoSteps()
    {
        return doc().With([](mv::headless::Host &host) { return host.undo().steps().size(); });
    }
    // Takes the time as an argument, so a test can read the value at a time other than the
    // document's current one.
    std::vector<std::uint8_t> MeshAt(A_long t)
    {
        return doc().With([t](mv::headless::Host &host) { return host.ArbBytesAt(mv::kParamDistortionMesh, t); });
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(TimelineTest, TheScenesKeyframesAreMarkedAtTheirFramesOverTheWholeRange)
{
    const std::vector<A_long> expected = SceneKeyFrames();
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(bar().marks(), expected);
    EXPECT_EQ(doc().start_frame(), 0);
    EXPECT_EQ(doc().end_frame(), expected.back());
    // Every mark lies inside the bar, in order, so each one is seen.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double x = bar().FrameX(expected[i]);
        EXPECT_GT(x, 0);
        EXPECT_LT(x, bar().width());
        EXPECT_EQ(bar().FrameAt(x), expected[i]);
    }
}

TEST_F(TimelineTest, ScrubbingBetweenKeyframesShowsTheFrameTheCommandLineRenders)
{
    const std::vector<A_long> keys = SceneKeyFrames();
    // Needs at least three keyframes. The halving drops a remainder, 10 and 15 giving 12; with
    // neighbouring frames such as 10 and 11 it would give the left keyframe itself, which the two
    // checks below rule out.
    const A_long left = keys[1], right = keys[2], t = (left + right) / 2;
    ASSERT_LT(left, t);
    ASSERT_LT(t, right);
    ClickFrame(t);
    EXPECT_EQ(doc().time(), t);
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    const mv::studio::Frame shown = view().frame();
    ASSERT_EQ(shown.downsample, 1);

    // The same scene through the real command line, in its own process.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Renders a one-frame range and reads the PNG back, its number padded to four digits: frame 12
    // is frame_0012.png. If the file is not there the image is null, and the size check on at_t
    // fails.
    auto render = [&](A_long frame) {
        QProcess p;
        p.start(QStringLiteral(MV_MERIVANE_PATH), {QStringLiteral("render"), kScene, QStringLiteral("-o"), out.path(),
                                                   QStringLiteral("--frames"), QStringLiteral("%1-%1").arg(frame)});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QImage image(QDir(out.path()).filePath(QStringLiteral("frame_%1.png").arg(frame, 4, 10, QLatin1Char('0'))));
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    // PNG keeps no origin: the studio's whole frame says where it sits.
    mv::headless::Image whole;
    QString error;
    ASSERT_TRUE(doc().RenderFrame(t, whole, &error)) << error.toStdString();
    const QImage at_t = render(t), at_left = render(left), at_right = render(right);
    ASSERT_EQ(at_t.size(), QSize(whole.width, whole.height));
    // The difference of the two origins places the shown part inside the PNG: a whole frame
    // starting at -8 and a shown one starting at 0 give a region starting at 8.
    const QRect region(shown.origin - QPoint(whole.origin_x, whole.origin_y), shown.image.size());
    ASSERT_TRUE(at_t.rect().contains(region));
    EXPECT_EQ(shown.image, at_t.copy(region));
    EXPECT_EQ(mv::studio::ToQImage(whole), at_t);
    // The keyframes on both sides must look different from the frame between them; otherwise
    // holding a keyframe's value would pass as interpolation.
    EXPECT_NE(shown.image, at_left.copy(region));
    EXPECT_NE(shown.image, at_right.copy(region));
}

TEST_F(TimelineTest, AddingAndRemovingAKeyframeAreOneUndoStepEach)
{
    const std::vector<A_long> keys = Keys();
    const A_long t = (keys[1] + keys[2]) / 2;
    ClickFrame(t);
    const std::vector<std::uint8_t> between = MeshAt(t);
    const std::size_t steps = UndoSteps();

    QTest::mouseClick(window_->timeline()->add_key_button(), Qt::LeftButton);
    std::vector<A_long> added = keys;
    // t lies between the second and third keyframes, so it takes index 2: 0, 10, 20 with 15
    // becomes 0, 10, 15, 20.
    added.insert(added.begin() + 2, t);
    EXPECT_EQ(Keys(), added);
    EXPECT_EQ(bar().marks(), added);
    EXPECT_EQ(MeshAt(t), between) << "the new keyframe holds the value that was there";
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(doc().UndoName(), QStringLiteral("Add Keyframe"));
    ASSERT_TRUE(doc().Undo());
    EXPECT_EQ(Keys(), keys);
    ASSERT_TRUE(doc().Redo());
    EXPECT_EQ(Keys(), added);

    // Removing a scene keyframe and undoing it gives its bytes back.
    ClickFrame(keys[1]);
    const std::vector<std::uint8_t> key_bytes = MeshAt(keys[1]);
    QTest::mouseClick(window_->timeline()->remove_key_button(), Qt::LeftButton);
    std::vector<A_long> removed = added;
    removed.erase(removed.begin() + 1);
    EXPECT_EQ(Keys(), removed);
    EXPECT_EQ(doc().UndoName(), QStringLiteral("Remove Keyframe"));
    // The undo and redo above cancel out, so the removal is the second step past the starting
    // count.
    EXPECT_EQ(UndoSteps(), steps + 2);
    ASSERT_TRUE(doc().Undo());
    EXPECT_EQ(Keys(), added);
    EXPECT_EQ(MeshAt(keys[1]), key_bytes);
}

TEST_F(TimelineTest, RemovingTheLastKeyframeKeepsItsValueAndUndoBringsItBack)
{
    std::vector<A_long> keys = Keys();
    // Down to one keyframe, then that one.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // RemoveKeyframe is given no time and acts at the document's current one, so the time is
        // set first. Starting at index 1 leaves the first keyframe for last.
        doc().SetTime(keys[i]);
        ASSERT_TRUE(doc().RemoveKeyframe(mv::kParamDistortionMesh, nullptr));
    }
    doc().SetTime(keys[0]);
    const std::vector<std::uint8_t> last = MeshAt(keys[0]);
    ASSERT_TRUE(doc().RemoveKeyframe(mv::kParamDistortionMesh, nullptr));
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(MeshAt(keys.back()), last) << "the value stays at every time";
    ASSERT_TRUE(doc().Undo());
    EXPECT_EQ(Keys(), std::vector<A_long>{keys[0]});
    EXPECT_EQ(MeshAt(keys[0]), last);
    QString error;
    doc().SetTime(keys[0] + 1);
    EXPECT_FALSE(doc().RemoveKeyframe(mv::kParamDistortionMesh, &error)) << "no keyframe stands there";
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(TimelineTest, PlayAdvancesTheTimeAndPauseStopsIt)
{
    mv::studio::TimelinePanel &timeline = *window_->timeline();
    ClickFrame(0);
    timeline.Play();
    EXPECT_EQ(timeline.play_button()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return doc().time() > 0; }, 20000));
    QTest::mouseClick(timeline.play_button(), Qt::LeftButton);
    EXPECT_FALSE(timeline.playing());
    const A_long stopped = doc().time();
    // qWait keeps the event loop running, so a tick still pending after the pause would move the
    // time and be caught.
    QTest::qWait(200);
    EXPECT_EQ(doc().time(), stopped);
    EXPECT_GE(stopped, doc().start_frame());
    EXPECT_LE(stopped, doc().end_frame());
}

}  // namespace
