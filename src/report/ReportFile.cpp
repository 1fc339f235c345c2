/*
 * Writes the link test's report. Save draws the trace as a PNG, has LinkCheckHtml build the page
 * around it, and hands the text to Write. Write refuses any existing name that is not a regular
 * file and otherwise has FileReplace put the file in place. DateText and Source build the head the
 * page carries.
 */
#include "report/ReportFile.h"

#include "report/TracePicture.h"
#include "settings/FileReplace.h"

#include <QFile>

#include <cstdlib>
#include <sys/stat.h>

namespace ReportFile {

std::string Write(const QString& path, std::string_view contents)
{
    struct stat info
    {
    };
    // lstat sees a link as a link rather than its target; when nothing exists at the name, lstat
    // fails and the name goes on to be created.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const char* kind = S_ISLNK(info.st_mode)                            ? "a symbolic link"
                           : S_ISDIR(info.st_mode)                          ? "a folder"
                           : S_ISFIFO(info.st_mode)                         ? "a FIFO"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                            : "not a regular file";
        // For example "/tmp/r.html is a symbolic link: a report is written only as a file of its
        // own; give another name".
        return path.toStdString() + " is " + kind + ": a report is written only as a file of its " +
               "own; give another name";
    }
    // Beside it and renamed over it: a link put at the name meanwhile is replaced, not followed.
    const std::string error = FileReplace::Replace(path, contents, nullptr);
    // An empty error stays empty, meaning success; any other is prefixed with the path.
    return error.empty() ? error : path.toStdString() + ": " + error;
}

std::string DateText(const QDateTime& when)
{
    // offsetFromUtc is in seconds: -19800 gives -330 minutes, written as "-05:30" (330 / 60 = 5,
    // 330 % 60 = 30).
    const int offset = when.offsetFromUtc() / 60;
    const int minutes = std::abs(offset);
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() +
           QStringLiteral(" %1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
               .toStdString();
}

LinkCheckSource Source(const QDateTime& when, std::string port, std::string device,
                       std::string settings, bool mode2)
{
    return {.Version = VERBANEL_VERSION,
            .Date = DateText(when),
            .Port = std::move(port),
            .Device = std::move(device),
            .Settings = std::move(settings),
            .Mode2 = mode2};
}

std::string Save(const QString& path, const LinkCheckResult& result, const LinkCheckSource& source)
{
    // Png gives empty bytes when encoding fails, and those are passed on as they are.
    const QByteArray png = TracePicture::Png(result);
    return Write(path,
                 LinkCheckHtml(result, source, std::string_view(png.constData(), png.size())));
}

} // namespace ReportFile
