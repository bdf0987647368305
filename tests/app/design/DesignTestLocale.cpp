// Every design test reads texts and draws in one fixed setting: US English, UTC, and the
// animations off. Set before the test main builds its QApplication, so QLocale::system() and the
// zone already see them; fonts are pinned to DejaVu by DesignTest.
#include "support/app/PinnedLocale.hpp"

namespace {

const bool kPinned = tovi::app::testing::pinTestLocale();

} // namespace
