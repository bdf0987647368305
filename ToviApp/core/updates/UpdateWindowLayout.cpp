/*
 * Maps the view model's state to what the update window draws, using only static functions with no
 * state. layout() turns a phase into a header, title, detail text, fixed numeric and boolean
 * fields, a progress style and a button list whose entries name an UpdateAction. action() then
 * resolves that UpdateAction to the model's matching closure. progressFraction and byteLabel
 * format the download counts, and notesArea chooses which notes view, if any, is shown.
 */
#include "core/updates/UpdateWindowLayout.hpp"

#include "core/base/FileSize.hpp"

#include <algorithm>

namespace tovi::app {

UpdatePhaseLayout UpdateWindowLayout::layout(const UpdatePhase& phase)
{
    using Kind = UpdatePhase::Kind;
    using B = UpdateButtonKind;
    using A = UpdateAction;
    // Every Kind has a case; the return after the switch covers a value outside the enum and gives
    // a default-built layout.
    switch (phase.kind) {
    case Kind::checking:
        return {UpdateHeader::mark,
                QStringLiteral("Checking for updates"),
                QStringLiteral("Reaching the update feed…"),
                20,
                UpdateProgress::spinner,
                false,
                {{QStringLiteral("Cancel"), B::secondary, A::cancel, true}}};
    // The detail joins the two versions into one sentence, and this is the only layout that sets
    // the boolean field to true. Skip is the only link-styled button.
    case Kind::available:
        return {UpdateHeader::mark,
                QStringLiteral("Update available"),
                QStringLiteral("Version ") + phase.version + QStringLiteral(" is ready. You’re on ") + phase.current
                    + QLatin1Char('.'),
                16,
                UpdateProgress::none,
                true,
                {{QStringLiteral("Install Update"), B::primary, A::install, false},
                 {QStringLiteral("Later"), B::secondary, A::later, false},
                 {QStringLiteral("Skip This Version"), B::link, A::skip, true}}};
    // The detail text is empty, and progress is shown as a bar.
    case Kind::downloading:
        return {UpdateHeader::mark,
                QStringLiteral("Downloading update"),
                {},
                18,
                UpdateProgress::bar,
                false,
                {{QStringLiteral("Cancel"), B::secondary, A::cancel, true}}};
    // No buttons, consistent with ToviUserDriver clearing cancel when extraction begins.
    case Kind::extracting:
        return {UpdateHeader::mark,
                QStringLiteral("Preparing update"),
                QStringLiteral("Unpacking and verifying the download…"),
                18,
                UpdateProgress::indeterminate,
                false,
                {}};
    case Kind::readyToInstall:
        return {UpdateHeader::mark,
                QStringLiteral("Update ready"),
                QStringLiteral("Tovi will relaunch to finish the update."),
                16,
                UpdateProgress::none,
                false,
                {{QStringLiteral("Install & Relaunch"), B::primary, A::install, false},
                 {QStringLiteral("Later"), B::secondary, A::later, false}}};
    case Kind::upToDate:
        return {UpdateHeader::upToDate,
                QStringLiteral("Up to date"),
                QStringLiteral("You’re on the latest version (") + phase.version + QStringLiteral(")."),
                16,
                UpdateProgress::none,
                false,
                {{QStringLiteral("Done"), B::primary, A::acknowledge, true}}};
    // The error's own message becomes the detail text.
    case Kind::error:
        return {UpdateHeader::failed,
                QStringLiteral("Update failed"),
                phase.message,
                16,
                UpdateProgress::none,
                false,
                {{QStringLiteral("Close"), B::secondary, A::acknowledge, true}}};
    }
    return {};
}

double UpdateWindowLayout::progressFraction(std::uint64_t received, std::uint64_t expected)
{
    // An unknown length (0) gives 0 instead of dividing by zero.
    if (expected == 0)
        return 0;
    // Clamped at 1 when more bytes arrive than expected: 50 of 100 gives 0.5, and 150 of 100 gives
    // 1.0.
    return std::min(1.0, double(received) / double(expected));
}

QString UpdateWindowLayout::byteLabel(std::uint64_t received, std::uint64_t expected)
{
    const auto size = [](std::uint64_t bytes) {
        // fileByteCount takes a signed 64-bit count, so values above INT64_MAX are capped before
        // the cast instead of turning negative.
        return fileByteCount(std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX)));
    };
    // With a known size the label reads "<received> of <expected>"; with 0 it falls back to
    // "Downloading… <received>".
    if (expected != 0)
        return size(received) + QStringLiteral(" of ") + size(expected);
    return QStringLiteral("Downloading… ") + size(received);
}

UpdateNotesArea UpdateWindowLayout::notesArea(const std::optional<QByteArray>& html, const std::optional<QString>& text)
{
    // HTML wins whenever it is present, even if empty. Text counts only when it is non-empty, so
    // an empty description shows no notes.
    if (html)
        return UpdateNotesArea::html;
    if (text && !text->isEmpty())
        return UpdateNotesArea::text;
    return UpdateNotesArea::none;
}

// Returns a reference into the model, so the result is only valid while the model lives. An empty
// action means the button does nothing.
const UpdateViewModel::Action& UpdateWindowLayout::action(const UpdateViewModel& model, UpdateAction action)
{
    switch (action) {
    case UpdateAction::install:
        return model.onInstall;
    case UpdateAction::later:
        return model.onLater;
    case UpdateAction::skip:
        return model.onSkip;
    case UpdateAction::cancel:
        return model.onCancel;
    case UpdateAction::acknowledge:
        // acknowledge falls through to the return after the switch, which also serves any value
        // outside the enum.
        break;
    }
    return model.onAcknowledge;
}

} // namespace tovi::app
