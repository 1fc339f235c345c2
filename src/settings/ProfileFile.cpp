#include "ProfileFile.h"

#include <QDir>
#include <QStandardPaths>

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}

std::string ProfileFile::ReadSetting(std::string_view, std::string_view, std::string_view defaultValue) const
{
    return std::string(defaultValue);
}

bool ProfileFile::WriteSetting(std::string_view, std::string_view, std::string_view)
{
    return false;
}

bool ProfileFile::WriteSettings(const std::vector<ProfileWrite>&)
{
    return false;
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view, std::string_view, std::string_view)
{
    return std::nullopt;
}

std::optional<std::string> ProfileFile::WriteValue(std::string_view, std::string_view, std::string_view,
                                                   std::string_view)
{
    return std::nullopt;
}

QString SettingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Verbanel.ini"));
}
