// The fixture of tests that build a window offscreen and let it call the
// local cloud: OffscreenWindowTest (the toolkit as the program sets it up,
// the Chinese pack, a fake clock, one monitor) together with one local cloud
// for the whole test program, started before its first test and stopped
// after its last, reset to its seed before each test (accounts, no record,
// no scripts), with the program's build settings pointed at it and the
// local user database in a private folder of the test program.  Nobody is
// signed in at the start of a test; SignIn makes a seeded account current,
// and the tear-down signs out, forgets the tokens and ends the sign-on's
// threads.
//
// Usage (link zarix_test_cloudwindow; LABEL cloud):
//   class ShareDialogTest : public CloudWindowTest {};
//   TEST_F(ShareDialogTest, ...) {
//       ASSERT_FALSE(SignIn("demo").fid.empty());
//       ... the dialog, driven as in any offscreen test ...
//       EXPECT_EQ(Cloud().Requests("api", kItsPath).size(), 1u);
//   }
// A test suite that needs more for the whole program (a private CUPS, its
// own data folder) defines its own SetUpTestSuite and calls this one's first.
// Header only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/localcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/signedin.h"
#include "tests/support/usesettings.h"
#include "tests/usersystem/usersystemtesthelpers.h"
#include "usersystem/userinfo.h"

class CloudWindowTest : public OffscreenWindowTest {
protected:
    // extraResources: as OffscreenWindowTest's.
    explicit CloudWindowTest(std::string extraResources = "")
        : OffscreenWindowTest(std::move(extraResources)) {}

    static void SetUpTestSuite() {
        s_cloud = new testsupport::LocalCloud();
        s_startError.clear();
        if (!s_cloud->Start(&s_startError) && s_startError.empty()) s_startError = "start failed";
        ustest::UsePrivateDatabase("cloud-window");
    }
    static void TearDownTestSuite() {
        delete s_cloud;  // stops the server
        s_cloud = nullptr;
    }

    void SetUp() override {
        OffscreenWindowTest::SetUp();
        ASSERT_NE(s_cloud, nullptr);
        ASSERT_TRUE(s_cloud->IsRunning()) << s_startError;
        ASSERT_TRUE(s_cloud->Reset()) << "the local cloud did not reset";
        m_settings = testsupport::UseSettings(s_cloud->ClientSettings(), "cloud-window-settings");
    }
    void TearDown() override {
        ustest::ResetUserSystem();
        std::filesystem::remove(m_settings);
        OffscreenWindowTest::TearDown();
    }

    static testsupport::LocalCloud& Cloud() { return *s_cloud; }

    // The account of the local cloud (a seeded one, see localcloud.h, or
    // one the test made) made the current user with a fresh ticket, as a
    // finished sign-in leaves it (not stored).  fid is empty when the cloud
    // gave no ticket.
    static UserInfo SignIn(const std::string& user) { return testsupport::SignInAs(*s_cloud, user); }

private:
    inline static testsupport::LocalCloud* s_cloud = nullptr;
    inline static std::string s_startError;
    std::string m_settings;
};
