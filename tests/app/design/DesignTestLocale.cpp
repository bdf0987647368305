// Every design test reads texts and draws in one fixed setting: US English, UTC, and the
// animations off. Set before the test main builds its QApplication, so QLocale::system() and the
// zone already see them; fonts are pinned to DejaVu by DesignTest.
#include <cstdlib>

namespace {

const bool kPinned = [] {
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::setenv("TZ", "UTC", 1);
    ::setenv("TOVI_ANIMATIONS_OFF", "1", 1);
    return true;
}();

} // namespace
