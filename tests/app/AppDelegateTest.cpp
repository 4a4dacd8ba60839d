// The application delegate with real services in an isolated folder and views that only record what
// they are asked: the window hooks, the approvals handed to the panels a turn later, the onboarding
// at first launch and its finish, the no-UI launch, and the orderly quit.
#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "support/IsolatedConfig.hpp"
#include "support/ManualMainQueue.hpp"
#include "support/Samples.hpp"
#include "support/TestPlatform.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

// Stands in for the real windows and shows nothing. onApprovalDecision() and showOnboarding() keep
// the callback they are handed, so a test plays the user by calling it: decide(request, false) is
// a refusal, onboarding[0]() is the finish.
struct RecordingViews final : DesktopViews {
    void syncApprovals(const std::vector<ApprovalRequest>& pending) override { synced.push_back(pending); }
    void onApprovalDecision(std::function<void(const ApprovalRequest&, bool)> d) override { decide = std::move(d); }
    void setGlowVisible(bool visible) override { glow.push_back(visible); }
    void showMain() override { ++mainShown; }
    void showSupport() override { ++supportShown; }
    void showOnboarding(std::function<void()> onFinish) override { onboarding.push_back(std::move(onFinish)); }
    void closeOnboarding() override { ++onboardingClosed; }

    // Every sync adds a whole copy of the pending list, so synced[1] is the complete second list
    // and not just what was new in it.
    std::vector<std::vector<ApprovalRequest>> synced;
    std::function<void(const ApprovalRequest&, bool)> decide;
    std::vector<bool> glow;
    int mainShown = 0, supportShown = 0, onboardingClosed = 0;
    std::vector<std::function<void()>> onboarding;
};

class AppDelegateTest : public ::testing::Test {
protected:
    // Takes a delegate through finishLaunching() and one run of the main queue, so a test begins
    // after the launch's own queued work. The service factory ignores the configuration it is
    // passed and builds an isolated one on the "state" folder, which a second launch in the same
    // test therefore shares.
    std::shared_ptr<AppDelegate> launch(bool noUI = false) {
        auto delegate = AppDelegate::make({mainQueue, std::make_shared<test::TestPlatform>(false, false),
                                           [this](AppConfig, std::shared_ptr<MainQueue> queue,
                                                  std::shared_ptr<HostPlatform> platform) {
                                               return AppServices::make(test::isolatedConfig(dir.file("state")),
                                                                        std::move(queue), std::move(platform));
                                           },
                                           [this] { ++terminated; }});
        AppConfig config;
        config.stateDirectory = dir.file("state");
        config.noUI = noUI;
        delegate->finishLaunching(config, views);
        mainQueue->runReady();
        return delegate;
    }

    test::TempDir dir;
    std::shared_ptr<test::ManualMainQueue> mainQueue = std::make_shared<test::ManualMainQueue>();
    RecordingViews views;
    // Counts the calls that would end the process, so the test can go on after a quit.
    int terminated = 0;
};

TEST_F(AppDelegateTest, WindowHooksAndApprovalsReachTheViewsOnALaterTurn) {
    auto delegate = launch();
    auto& model = *delegate->model();
    ASSERT_TRUE(model.isAttached());
    ASSERT_EQ(views.synced.size(), 1u) << "the list as it is at launch";
    EXPECT_TRUE(views.synced[0].empty());

    model.openMainWindow(AppModel::SidebarItem::devices);
    EXPECT_EQ(model.selection(), AppModel::SidebarItem::devices);
    model.openSupportWindow();
    EXPECT_EQ(views.mainShown, 1);
    EXPECT_EQ(views.supportShown, 1);

    model.approvalRequested(test::sampleRequest(7));
    EXPECT_EQ(views.synced.size(), 1u) << "never from inside the model's change";
    mainQueue->runReady();
    ASSERT_EQ(views.synced.size(), 2u);
    ASSERT_EQ(views.synced[1].size(), 1u);
    EXPECT_EQ(views.synced[1][0].id, 7);

    // The delegate handed this callback over during launch. Refusing through it takes the request
    // out of the model, and the next turn hands the views an empty list.
    ASSERT_TRUE(views.decide);
    views.decide(views.synced[1][0], false);
    mainQueue->runReady();
    EXPECT_TRUE(model.approvals().empty());
    EXPECT_TRUE(views.synced.back().empty());
}

TEST_F(AppDelegateTest, OnboardingOpensUntilItIsFinishedThenTheMainWindowOnTheOverview) {
    {
        // The inner scope lets go of this delegate before the second launch, so that launch finds
        // onboarding done through the stored settings.
        auto delegate = launch();
        ASSERT_EQ(views.onboarding.size(), 1u);
        // Moves off the default page first; otherwise the overview expected after the finish would
        // prove nothing.
        delegate->model()->setSelection(AppModel::SidebarItem::streaming);
        views.onboarding[0]();
        EXPECT_TRUE(delegate->services()->settings()->onboardingDone());
        EXPECT_EQ(views.onboardingClosed, 1);
        EXPECT_EQ(delegate->model()->selection(), AppModel::SidebarItem::overview);
        EXPECT_EQ(views.mainShown, 1);
    }
    // Clears every count and callback in place, so what is read below comes from the second launch
    // alone.
    views = RecordingViews();
    auto again = launch();
    EXPECT_TRUE(views.onboarding.empty());
    EXPECT_EQ(views.mainShown, 0) << "no window at launch once onboarding is done";
}

TEST_F(AppDelegateTest, WithoutViewsAtLaunchTheRequestIsOnlyListedInTheModel) {
    auto delegate = launch(true);
    EXPECT_TRUE(views.onboarding.empty());
    delegate->model()->approvalRequested(test::sampleRequest(3));
    mainQueue->runReady();
    // Not even the list at launch was handed over, unlike in a launch with views.
    EXPECT_TRUE(views.synced.empty());
    ASSERT_EQ(delegate->model()->approvals().size(), 1u);
    EXPECT_EQ(delegate->model()->approvals()[0].id, 3);
    // Windows opened on request stay.
    delegate->model()->openMainWindow(std::nullopt);
    EXPECT_EQ(views.mainShown, 1);
}

TEST_F(AppDelegateTest, QuitStopsTheServerFirstThenEndsOnceAndLetsGoOfKeepAwake) {
    auto unlaunched =
        AppDelegate::make({mainQueue, std::make_shared<test::TestPlatform>(false, false), {}, [this] { ++terminated; }});
    // finishLaunching() was not called, so the empty service factory above is never needed.
    unlaunched->requestQuit();
    EXPECT_EQ(terminated, 1) << "without services the application ends at once";

    terminated = 0;
    auto delegate = launch();
    delegate->services()->keepAwake().set(true);
    ASSERT_TRUE(delegate->services()->keepAwake().isHeld());
    delegate->requestQuit();
    // A second request while the first is under way must not lead to a second ending.
    delegate->requestQuit();
    EXPECT_EQ(terminated, 0) << "the server says goodbye first";
    // This queue moves only when a test turns it, so the wait has to run it on every try;
    // otherwise work posted there would never run and terminated would stay 0.
    ASSERT_TRUE(test::waitUntil([&] {
        mainQueue->runReady();
        return terminated > 0;
    }));
    EXPECT_EQ(terminated, 1);
    EXPECT_FALSE(delegate->services()->keepAwake().isHeld());
}

}  // namespace
