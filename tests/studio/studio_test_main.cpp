// The tests' main: a private state directory, so autosaves never reach the
// user's recovery folder, and the application object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

// The application object exists only while tests run, so listing the tests
// needs no window system at all.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(state_.isValid());
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        static int argc = 1;
        static char name[] = "mv_studio_tests";
        static char *argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    QTemporaryDir state_;
    std::unique_ptr<QApplication> app_;
};

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}
