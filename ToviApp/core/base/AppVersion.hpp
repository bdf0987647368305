#pragma once
// The application's version text: the compile-time TOVI_VERSION (the CMake project version), else
// TOVI_BUILD_VERSION, else "0.0.0"; an empty define counts as absent.
#include <QString>

namespace tovi::app {

QString appVersionString();
// The rule itself, for tests: the first non-empty of the two, else "0.0.0". Null means absent.
QString appVersionStringFrom(const char* version, const char* buildVersion);

} // namespace tovi::app
