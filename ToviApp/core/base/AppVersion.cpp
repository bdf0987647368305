/*
 * Returns the build's version string; the assertion stops the build when it is empty.
 */
#include "core/base/AppVersion.hpp"

#include "BuildConfig.hpp"

namespace tovi::app {

static_assert(sizeof(TOVI_VERSION) > 1, "the project's version is set in CMakeLists.txt");

QString appVersionString() { return QStringLiteral(TOVI_VERSION); }

} // namespace tovi::app
