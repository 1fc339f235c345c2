#include "settings/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FileReplace {

namespace {

std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

mode_t NewFileMode()
{
    // The umask can only be read by setting it; set it straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the new file the old one's owner, group and mode; the mode after the owner, since a
// change of owner clears the set-ID bits.
std::string TakeOver(int fd, const struct stat& keep)
{
    struct stat made
    {
    };
    if (::fstat(fd, &made) != 0)
        return SystemError("cannot read the new file's status");
    if ((made.st_uid != keep.st_uid || made.st_gid != keep.st_gid) &&
        ::fchown(fd, keep.st_uid, keep.st_gid) != 0)
        return SystemError("cannot keep the file's owner and group");
    if (::fchmod(fd, keep.st_mode & 07777) != 0)
        return SystemError("cannot keep the file's mode");
    return {};
}

} // namespace

std::string Replace(const QString& path, std::string_view contents, const struct stat* keep)
{
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // Made afresh under a name nobody else has: never a file or link that was there.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemError("cannot create a file beside it");
    std::string error = keep ? TakeOver(fd, *keep)
                        : ::fchmod(fd, NewFileMode()) != 0
                            ? SystemError("cannot set the new file's mode")
                            : std::string();
    for (std::size_t written = 0; error.empty() && written < contents.size();) {
        const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            error = SystemError("cannot write");
    }
    // On the disk before the name moves to it, so that a crash never leaves the name empty.
    if (error.empty() && ::fsync(fd) != 0)
        error = SystemError("cannot write");
    if (::close(fd) != 0 && error.empty())
        error = SystemError("cannot write");
    if (error.empty() && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = SystemError("cannot replace it");
    if (!error.empty())
        ::unlink(temporary.constData());
    return error;
}

} // namespace FileReplace
