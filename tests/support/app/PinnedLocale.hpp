#pragma once
// Tests that read texts and draw do so in one fixed setting: US English, UTC, animations off.
// An area pins it from a namespace-scope initialiser, before the test main builds its QApplication,
// so QLocale::system() and the time zone already see it:
//     const bool kPinned = tovi::app::testing::pinTestLocale();
#include <cstdlib>

namespace tovi::app::testing {

inline bool pinTestLocale()
{
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::setenv("TZ", "UTC", 1);
    ::setenv("TOVI_ANIMATIONS_OFF", "1", 1);
    return true;
}

} // namespace tovi::app::testing
