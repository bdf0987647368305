// Every design test reads texts in one fixed setting: US English, UTC. Set before the test main
// builds its QApplication, so QLocale::system() and the zone already see them.
#include <cstdlib>

namespace {

const bool kPinned = [] {
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::setenv("TZ", "UTC", 1);
    return true;
}();

} // namespace
