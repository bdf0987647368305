#pragma once
// What the update window shows in each phase, kept out of the widgets so a table can test it:
// the header, the line of text, the progress bar, the buttons with the model action each calls,
// the download's progress fraction and byte label, and which release-notes area appears. Pure.
#include "core/updates/UpdateViewModel.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tovi::app {

enum class UpdateAction { install, later, skip, cancel, acknowledge };
enum class UpdateButtonKind { primary, secondary, link };
enum class UpdateNotesArea { none, html, text };
enum class UpdateHeader { mark, upToDate, failed }; // TMark, green check, red triangle
enum class UpdateProgress { none, spinner, bar, indeterminate };

struct UpdateButtonSpec {
    QString label;
    UpdateButtonKind kind;
    UpdateAction action;
    bool flexBefore; // a flexible space sits before it in the button row
    bool operator==(const UpdateButtonSpec&) const = default;
};

struct UpdatePhaseLayout {
    UpdateHeader header;
    QString title;
    QString text; // plain text; empty: no line
    int spacing;
    UpdateProgress progress;
    bool notes; // the available phase's release-notes area follows the text
    std::vector<UpdateButtonSpec> buttons;
};

class UpdateWindowLayout {
public:
    static UpdatePhaseLayout layout(const UpdatePhase& phase);
    // 0 without an announced size; never above 1.
    static double progressFraction(std::uint64_t received, std::uint64_t expected);
    // "1.2 MB of 3.4 MB", or "Downloading… 1.2 MB" while the size is not announced.
    static QString byteLabel(std::uint64_t received, std::uint64_t expected);
    // HTML notes win over the plain description; an empty description shows nothing.
    static UpdateNotesArea notesArea(const std::optional<QByteArray>& html, const std::optional<QString>& text);
    // The model's action a button calls (may be empty: the button then does nothing).
    static const UpdateViewModel::Action& action(const UpdateViewModel& model, UpdateAction action);
};

} // namespace tovi::app
