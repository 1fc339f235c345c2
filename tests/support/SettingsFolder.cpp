/*
 * Reads and writes the settings file's bytes; a failed write marks the test failed, naming the
 * path.
 */
#include "SettingsFolder.h"

#include "Files.h"

#include <gtest/gtest.h>

void SettingsFolder::Write(const QByteArray& contents) const
{
    EXPECT_TRUE(WriteFileBytes(FilePath(), contents)) << FilePath().toStdString();
}

QByteArray SettingsFolder::Read() const
{
    return ReadFileBytes(FilePath());
}
