// The archive view tests read texts and draw in one fixed setting: US English, UTC, animations
// off. Set before the test main builds its QApplication.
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
