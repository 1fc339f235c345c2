#pragma once

#include "link/LinkCheckReport.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <string_view>

// The link test's report written to a file of the user's naming, and the head it carries.
namespace ReportFile {

// Writes `contents` as the file `path`, replaced in one step. Only a regular file or a new name:
// a symbolic link (another user's, in a shared folder) would have us write wherever it points, a
// FIFO or a device is no place for a report. Empty text when done, else why not in one line.
std::string Write(const QString& path, std::string_view contents);

// "2026-12-13 14:03:05 +01:00": local time with its offset, so that a report read elsewhere says
// when it was made.
std::string DateText(const QDateTime& when);

// The head of the report of a test that ended `when`, with this build's version: the port read
// (its number, or what stood for one), its device or file, its line settings and the stick mode.
LinkCheckSource Source(const QDateTime& when, std::string port, std::string device,
                       std::string settings, bool mode2);

// The report as one HTML page, the trace's picture in it, written as `path` as Write writes it:
// empty text when done, else why not in one line.
std::string Save(const QString& path, const LinkCheckResult& result, const LinkCheckSource& source);

} // namespace ReportFile
