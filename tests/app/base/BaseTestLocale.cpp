// The base tests read texts (durations, costs, relative times, timestamps) in one fixed setting:
// US English, UTC, animations off. Set before the test main builds its QApplication.
#include "support/app/PinnedLocale.hpp"

namespace {

const bool kPinned = tovi::app::testing::pinTestLocale();

} // namespace
