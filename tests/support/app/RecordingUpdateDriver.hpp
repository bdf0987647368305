/*
 * Each callback appends a short word to events, so a test compares the whole sequence in order;
 * the expected-length, data and extraction-progress callbacks add no event and update counters
 * instead. Callbacks that hand over an action store it in one of three slots, overwriting whatever
 * was there, for the test to call later.
 */
#pragma once
// An update user driver for updater tests: records each callback by name (with its main value),
// keeps the latest reply, cancel and acknowledgement actions, and answers the permission request
// with a chosen value. Optional hooks let a test act inside a callback.
#include "core/ports/UpdateFramework.hpp"

#include <QStringList>

namespace tovi::app::testing {

class RecordingUpdateDriver final : public UpdateUserDriver {
public:
    void showUpdatePermissionRequest(std::function<void(UpdatePermission)> reply) override
    {
        events << QStringLiteral("permission");
        // The reply is called at once, inside the callback, so the caller continues with the
        // chosen permission before this returns.
        reply(permission);
    }
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override
    {
        events << QStringLiteral("checking");
        this->cancel = std::move(cancel);
    }
    void showUpdateFound(const UpdateItem& item, UpdateState state, std::function<void(UpdateChoice)> reply) override
    {
        // Background finds get a suffix so a test can tell them from user-initiated ones in
        // events.
        events << QStringLiteral("found %1%2").arg(item.displayVersion, state.userInitiated ? "" : " (background)");
        found = item;
        // Shares the reply slot with the ready callback; whichever ran last is the action a test
        // will call.
        this->reply = std::move(reply);
    }
    void showUpdateReleaseNotes(const QByteArray& data) override
    {
        events << QStringLiteral("notes");
        notes = data;
    }
    void showUpdateReleaseNotesFailedToDownload(const QString&) override { events << QStringLiteral("notes failed"); }
    void showUpdateNotFound(const QString&, std::function<void()> acknowledge) override
    {
        events << QStringLiteral("not found");
        this->acknowledge = std::move(acknowledge);
    }
    void showUpdaterError(const QString& error, std::function<void()> acknowledge) override
    {
        events << QStringLiteral("error");
        lastError = error;
        this->acknowledge = std::move(acknowledge);
    }
    void showDownloadInitiated(std::function<void()> cancel) override
    {
        events << QStringLiteral("downloading");
        this->cancel = std::move(cancel);
    }
    void showDownloadDidReceiveExpectedContentLength(std::uint64_t length) override { expected = length; }
    void showDownloadDidReceiveData(std::uint64_t length) override
    {
        // Lengths add up across calls; onData runs after each one so a test can cancel or act in
        // the middle of a download.
        received += length;
        if (onData)
            onData();
    }
    void showDownloadDidStartExtractingUpdate() override { events << QStringLiteral("extracting"); }
    void showExtractionReceivedProgress(double fraction) override { progress = fraction; }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override
    {
        events << QStringLiteral("ready");
        this->reply = std::move(reply);
    }
    // The flag and the action are discarded; only the event is kept.
    void showInstallingUpdate(bool, std::function<void()>) override { events << QStringLiteral("installing"); }
    void showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledge) override
    {
        events << QStringLiteral("installed");
        this->acknowledge = std::move(acknowledge);
    }
    void showUpdateInFocus() override { events << QStringLiteral("focus"); }
    void dismissUpdateInstallation() override { events << QStringLiteral("dismiss"); }

    UpdatePermission permission{true, false};
    QStringList events;
    std::optional<UpdateItem> found;
    std::optional<QByteArray> notes;
    QString lastError;
    std::uint64_t expected = 0;
    std::uint64_t received = 0;
    double progress = 0;
    std::function<void(UpdateChoice)> reply;
    std::function<void()> cancel;
    // Replaced by the not-found, error and installed callbacks alike, so only the latest one is
    // kept.
    std::function<void()> acknowledge;
    std::function<void()> onData;
};

} // namespace tovi::app::testing
