#pragma once
// Quick send's text button: 12 px medium ember, no surface, underlined while the pointer is over
// it. The shared link button draws exactly that; the always-light window resolves its ember to
// the brand ember.
#include "widgets/design/TLinkButton.hpp"

namespace tovi::app {

using QuickSendTextButton = TLinkButton;

} // namespace tovi::app
