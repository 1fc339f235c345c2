#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A settings folder of the test's own: Verbanel.ini in a temporary folder, named by its path for
// the program in this process and by XDG_CONFIG_HOME for one in another.
class SettingsFolder
{
public:
    const QString Dir() const { return m_dir.path(); }
    QString FilePath() const { return m_dir.filePath(QStringLiteral("Verbanel.ini")); }

    // Replaces the file's bytes; a file that cannot be written fails the test.
    void Write(const QByteArray& contents) const;
    // The file's bytes; empty when there is none.
    QByteArray Read() const;

private:
    QTemporaryDir m_dir;
};
