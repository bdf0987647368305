#include "core/base/AppVersion.hpp"

#include "BuildConfig.hpp"

namespace tovi::app {

QString appVersionStringFrom(const char* version, const char* buildVersion)
{
    for (const char* candidate : {version, buildVersion})
        if (candidate && *candidate)
            return QString::fromUtf8(candidate);
    return QStringLiteral("0.0.0");
}

QString appVersionString()
{
#ifdef TOVI_VERSION
    const char* version = TOVI_VERSION;
#else
    const char* version = nullptr;
#endif
#ifdef TOVI_BUILD_VERSION
    const char* buildVersion = TOVI_BUILD_VERSION;
#else
    const char* buildVersion = nullptr;
#endif
    return appVersionStringFrom(version, buildVersion);
}

} // namespace tovi::app
