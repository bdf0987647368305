// The update driver's event table: what each framework callback does to the model, the pending
// flag and the window (made once, presented and hidden).
#include "core/updates/ToviUserDriver.hpp"
#include "support/app/FakeUpdateWindow.hpp"

#include <gtest/gtest.h>

namespace tovi::app {
namespace {

using testing::FakeUpdateWindow;
using testing::UpdateWindowCounts;

// Fixture: a driver with own version "1.2.0" over a FakeUpdateWindow whose shared counts record
// windows made, presented and hidden. Its callbacks record each version announced as available and
// count clears, and reply collects the UpdateChoice each model action hands back.
class ToviUserDriverTest : public ::testing::Test {
protected:
    ToviUserDriverTest()
    {
        driver.onUpdateAvailable = [this](const QString& v) { available.append(v); };
        driver.onUpdateCleared = [this] { ++cleared; };
    }

    // Shared with the factory, so the counts outlive whatever window the driver makes.
    std::shared_ptr<UpdateWindowCounts> window = std::make_shared<UpdateWindowCounts>();
    // Members initialise in declaration order: window exists before the factory takes it, and
    // model binds only after driver is built.
    ToviUserDriver driver{FakeUpdateWindow::factory(window), QStringLiteral("1.2.0")};
    UpdateViewModel& model = driver.model();
    QStringList available;
    int cleared = 0;
    std::vector<UpdateChoice> replies;
    // Passed as the reply callback to showUpdateFound; each action that answers the find appends
    // one choice.
    std::function<void(UpdateChoice)> reply = [this](UpdateChoice c) { replies.push_back(c); };
};

// No notes, counts, progress or actions: the state reset() leaves.
void expectCleared(const UpdateViewModel& model)
{
    EXPECT_FALSE(model.releaseNotesHTML());
    EXPECT_FALSE(model.releaseNotesText());
    EXPECT_EQ(model.bytesReceived(), 0u);
    EXPECT_EQ(model.expectedBytes(), 0u);
    EXPECT_EQ(model.extractionProgress(), 0.0);
    // Every action slot must be empty; a set std::function converts to true.
    EXPECT_FALSE(model.onInstall || model.onLater || model.onSkip || model.onCancel || model.onAcknowledge);
}

TEST(UpdateViewModel, StartsCheckingAndResetKeepsThePhase)
{
    UpdateViewModel model;
    // A fresh model starts in the checking phase with everything else cleared.
    EXPECT_EQ(model.phase(), UpdatePhase::checking());
    expectCleared(model);

    model.setPhase(UpdatePhase::downloading());
    model.setReleaseNotesHTML(QByteArray("<p>x</p>"));
    model.setReleaseNotesText(QStringLiteral("x"));
    model.setBytesReceived(5);
    model.setExpectedBytes(9);
    model.setExtractionProgress(0.5);
    model.onInstall = model.onLater = model.onSkip = model.onCancel = model.onAcknowledge = [] {};
    // reset() clears notes, counts, progress and all five actions, but the phase stays at
    // downloading.
    model.reset();
    EXPECT_EQ(model.phase(), UpdatePhase::downloading());
    expectCleared(model);
}

TEST_F(ToviUserDriverTest, PermissionIsAnsweredAtOnceWithoutWindow)
{
    std::optional<UpdatePermission> answer;
    // The answer arrives synchronously inside the call, with automatic checks on and the system
    // profile off, and no window is made.
    driver.showUpdatePermissionRequest([&](UpdatePermission p) { answer = p; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->automaticallyCheck);
    EXPECT_FALSE(answer->sendSystemProfile);
    EXPECT_EQ(window->made, 0);
}

TEST_F(ToviUserDriverTest, UserCheckResetsSetsCancelAndPresentsOneWindow)
{
    model.setReleaseNotesText(QStringLiteral("old"));
    int cancels = 0;
    // A user-started check resets the model first, which is why the old text is gone, and sets
    // onCancel to the given callback.
    driver.showUserInitiatedUpdateCheck([&] { ++cancels; });
    EXPECT_EQ(model.phase(), UpdatePhase::checking());
    EXPECT_FALSE(model.releaseNotesText());
    ASSERT_TRUE(model.onCancel);
    model.onCancel();
    EXPECT_EQ(cancels, 1);
    // The second check reuses the first window: one made, two presentations.
    driver.showUserInitiatedUpdateCheck([] {});
    EXPECT_EQ(window->made, 1);
    EXPECT_EQ(window->presented, 2);
}

TEST_F(ToviUserDriverTest, BackgroundFindSetsPendingWithoutWindowAndThePillShowsIt)
{
    // false marks a background find. The phase and notes are set and onUpdateAvailable fires, but
    // no window is made until presentIfPending().
    driver.showUpdateFound({QStringLiteral("2.0"), QStringLiteral("Faster."), std::nullopt}, {false}, reply);
    EXPECT_EQ(model.phase(), UpdatePhase::available(QStringLiteral("2.0"), QStringLiteral("1.2.0")));
    EXPECT_EQ(model.releaseNotesText(), QStringLiteral("Faster."));
    EXPECT_TRUE(driver.hasPendingUpdate());
    EXPECT_EQ(available, QStringList{QStringLiteral("2.0")});
    EXPECT_EQ(window->made, 0);

    driver.presentIfPending();
    EXPECT_EQ(window->made, 1);
    EXPECT_EQ(window->presented, 1);

    // Later answers dismiss but leaves the update pending and the window shown. Skip answers skip,
    // clears the pending update and fires onUpdateCleared once, after which presentIfPending()
    // presents nothing.
    model.onLater();
    EXPECT_EQ(replies, std::vector{UpdateChoice::dismiss});
    EXPECT_TRUE(driver.hasPendingUpdate());
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(window->hidden, 0);

    model.onSkip();
    EXPECT_EQ(replies, (std::vector{UpdateChoice::dismiss, UpdateChoice::skip}));
    EXPECT_FALSE(driver.hasPendingUpdate());
    EXPECT_EQ(cleared, 1);
    driver.presentIfPending();
    EXPECT_EQ(window->presented, 1);
}

TEST_F(ToviUserDriverTest, UserFindPresentsAndNotesAddressSuppressesDescription)
{
    // With a notes address present, the description "Faster." is not shown as text; the HTML
    // arrives later through showUpdateReleaseNotes.
    driver.showUpdateFound({QStringLiteral("2.0"), QStringLiteral("Faster."), QUrl("https://example.invalid/n")}, {true},
                           reply);
    EXPECT_FALSE(model.releaseNotesText());
    EXPECT_EQ(window->presented, 1);
    driver.showUpdateReleaseNotes("<p>notes</p>");
    EXPECT_EQ(model.releaseNotesHTML(), QByteArray("<p>notes</p>"));
    // A failed notes download leaves the HTML already shown in place.
    driver.showUpdateReleaseNotesFailedToDownload(QStringLiteral("gone"));
    EXPECT_EQ(model.releaseNotesHTML(), QByteArray("<p>notes</p>"));
    // Install hands back install without hiding the window.
    model.onInstall();
    EXPECT_EQ(replies, std::vector{UpdateChoice::install});
    EXPECT_EQ(window->hidden, 0);
}

TEST_F(ToviUserDriverTest, UnknownOwnVersionReadsYourVersionAndEmptyWhenUpToDate)
{
    // An empty own version reads as "your version" in the available phase, while up-to-date keeps
    // the empty string as given.
    ToviUserDriver bare(FakeUpdateWindow::factory(window), QString());
    bare.showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {true}, reply);
    EXPECT_EQ(bare.model().phase(), UpdatePhase::available(QStringLiteral("2.0"), QStringLiteral("your version")));
    bare.showUpdateNotFound(QString(), [] {});
    EXPECT_EQ(bare.model().phase(), UpdatePhase::upToDate(QString()));
}

TEST_F(ToviUserDriverTest, NotFoundAfterPendingClearsItAndAcknowledgeHides)
{
    driver.showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {false}, reply);
    int acknowledged = 0;
    // A not-found after a background find clears the pending update, firing onUpdateCleared, and
    // presents the up-to-date phase with the driver's own version. The window is made here, once.
    driver.showUpdateNotFound(QStringLiteral("none"), [&] { ++acknowledged; });
    EXPECT_FALSE(driver.hasPendingUpdate());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(model.phase(), UpdatePhase::upToDate(QStringLiteral("1.2.0")));
    EXPECT_EQ(window->presented, 1);
    // Acknowledge runs the callback given to showUpdateNotFound and hides the window.
    model.onAcknowledge();
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(window->hidden, 1);
    EXPECT_EQ(window->made, 1);
}

TEST_F(ToviUserDriverTest, ErrorKeepsPendingAndAcknowledgeHides)
{
    driver.showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {false}, reply);
    int acknowledged = 0;
    // An error replaces the actions, so onInstall is empty, but the update stays pending.
    driver.showUpdaterError(QStringLiteral("The feed is gone."), [&] { ++acknowledged; });
    EXPECT_EQ(model.phase(), UpdatePhase::error(QStringLiteral("The feed is gone.")));
    EXPECT_TRUE(driver.hasPendingUpdate());
    EXPECT_FALSE(model.onInstall);
    model.onAcknowledge();
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(window->hidden, 1);
}

TEST_F(ToviUserDriverTest, DownloadCountsFromZeroAndKeepsNotesAndActions)
{
    driver.showUpdateFound({QStringLiteral("2.0"), QStringLiteral("Faster."), std::nullopt}, {true}, reply);
    // A stale count set by hand, to show that starting the download zeroes it.
    model.setBytesReceived(77);
    int cancels = 0;
    // The download keeps the find's notes and install action and adds onCancel. Received bytes add
    // up across calls, 300 + 200 = 500, against the 1000 announced.
    driver.showDownloadInitiated([&] { ++cancels; });
    EXPECT_EQ(model.phase(), UpdatePhase::downloading());
    EXPECT_EQ(model.bytesReceived(), 0u);
    EXPECT_EQ(model.releaseNotesText(), QStringLiteral("Faster."));
    EXPECT_TRUE(model.onInstall);
    driver.showDownloadDidReceiveExpectedContentLength(1000);
    driver.showDownloadDidReceiveData(300);
    driver.showDownloadDidReceiveData(200);
    EXPECT_EQ(model.expectedBytes(), 1000u);
    EXPECT_EQ(model.bytesReceived(), 500u);
    model.onCancel();
    EXPECT_EQ(cancels, 1);

    // Extraction drops onCancel, so this step offers no cancel.
    driver.showDownloadDidStartExtractingUpdate();
    EXPECT_EQ(model.phase(), UpdatePhase::extracting());
    EXPECT_FALSE(model.onCancel);
    driver.showExtractionReceivedProgress(0.25);
    EXPECT_EQ(model.extractionProgress(), 0.25);
    // Three presentations in all across the find, download and extraction calls.
    EXPECT_EQ(window->presented, 3);
}

TEST_F(ToviUserDriverTest, ReadyInstallingInstalledFocusAndDismiss)
{
    driver.showUpdateFound({QStringLiteral("2.0"), std::nullopt, std::nullopt}, {true}, reply);
    std::vector<UpdateChoice> readyReplies;
    // The ready step has its own reply callback: Later and Install hand dismiss and install to it,
    // not to the find's reply.
    driver.showReadyToInstallAndRelaunch([&](UpdateChoice c) { readyReplies.push_back(c); });
    EXPECT_EQ(model.phase(), UpdatePhase::readyToInstall());
    model.onLater();
    model.onInstall();
    EXPECT_EQ(readyReplies, (std::vector{UpdateChoice::dismiss, UpdateChoice::install}));

    // Installing shows the extracting phase again.
    driver.showInstallingUpdate(false, [] {});
    EXPECT_EQ(model.phase(), UpdatePhase::extracting());
    const int presentedBefore = window->presented;
    int acknowledged = 0;
    // The acknowledge callback has already run inside this call; the pending update is cleared,
    // firing onUpdateCleared once, and the window is hidden.
    driver.showUpdateInstalledAndRelaunched(true, [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);
    EXPECT_FALSE(driver.hasPendingUpdate());
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(window->hidden, 1);

    // Focus presents the same window again and dismissing hides it a second time; one window is
    // made across the whole test.
    driver.showUpdateInFocus();
    EXPECT_EQ(window->presented, presentedBefore + 1);
    driver.dismissUpdateInstallation();
    EXPECT_EQ(window->hidden, 2);
    EXPECT_EQ(window->made, 1);
}

TEST_F(ToviUserDriverTest, HideBeforeAnyWindowMakesNone)
{
    // Hiding and presenting with no window and nothing pending make no window.
    driver.dismissUpdateInstallation();
    driver.presentIfPending();
    EXPECT_EQ(window->made, 0);
}

} // namespace
} // namespace tovi::app
