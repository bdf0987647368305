// Every test program finds the run supervisor in the build tree, wherever the program itself is.
#include "run/Dispatcher.hpp"

namespace tovi::testing {
namespace {

const bool kRunSupervisorSet = [] {
    Dispatcher::setRunSupervisor(TOVI_TEST_RUN_SUPERVISOR);
    return true;
}();

} // namespace
} // namespace tovi::testing
