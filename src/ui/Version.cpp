/*
 * Gives the build's version numbers, one by one or joined as a label text.
 */
#include "ui/Version.h"

namespace BuildVersion {

int Major()
{
    return VERBANEL_VERSION_MAJOR;
}

int Minor()
{
    return VERBANEL_VERSION_MINOR;
}

int Revision()
{
    return VERBANEL_VERSION_PATCH;
}

QString Text()
{
    return QStringLiteral("Version %1.%2.%3").arg(Major()).arg(Minor()).arg(Revision());
}

} // namespace BuildVersion
