#pragma once
// The application's version text: the project version the build writes into BuildConfig.hpp.
#include <QString>

namespace tovi::app {

QString appVersionString();

} // namespace tovi::app
