/*
 * Replaces a file by writing a uniquely named sibling, giving it its owner and mode, syncing it to
 * disk and renaming it over the name. On any failure the sibling is removed. RemoveLeftovers
 * clears siblings that replacements killed before their rename left behind. Errors come back as
 * one line built from errno; empty text means success.
 */
#include "settings/FileReplace.h"

#include "capture/TargetFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace FileReplace {

namespace {

// This must run straight after the failing call, before anything else can change errno.
std::string SystemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

mode_t NewFileMode()
{
    // The umask can only be read by setting it; set it straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // For example, a umask of 022 gives 0644 and a umask of 077 gives 0600.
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
    // fchown is skipped when the owner and group already match, so the common case never needs
    // permission to change them.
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
    return Replace(path, std::vector<std::string_view>{contents}, keep);
}

std::string Replace(const QString& path, const std::vector<std::string_view>& pieces,
                    const struct stat* keep)
{
    struct stat there
    {
    };
    // Only a new target, one given without `keep`, goes through TargetFile::Refusal. lstat judges
    // a link at the name as the link itself, and a name with nothing there passes on.
    if (!keep && ::lstat(QFile::encodeName(path).constData(), &there) == 0) {
        const std::string refusal =
            TargetFile::Refusal(QFile::encodeName(path).toStdString(), there);
        if (!refusal.empty())
            return refusal;
    }
    // mkostemp replaces the six X's. The sibling stays in the same directory, so the rename stays
    // within one filesystem.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // Made afresh under a name nobody else has: never a file or link that was there.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemError("cannot create a file beside it");
    // mkostemp creates the file with mode 0600. Without `keep` the mode is changed to what a new
    // file would get.
    std::string error = keep ? TakeOver(fd, *keep)
                        : ::fchmod(fd, NewFileMode()) != 0
                            ? SystemError("cannot set the new file's mode")
                            : std::string();
    for (const std::string_view contents : pieces) {
        // A short write continues from where it stopped and EINTR retries it. Once an error is
        // set, the remaining pieces are passed over by this condition.
        for (std::size_t written = 0; error.empty() && written < contents.size();) {
            const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
            if (count > 0)
                written += static_cast<std::size_t>(count);
            else if (count < 0 && errno == EINTR)
                continue;
            else
                error = SystemError("cannot write");
        }
    }
    // On the disk before the name moves to it, so that a crash never leaves the name empty.
    if (error.empty() && ::fsync(fd) != 0)
        error = SystemError("cannot write");
    // close always runs, but its failure is reported only when nothing failed before it.
    if (::close(fd) != 0 && error.empty())
        error = SystemError("cannot write");
    if (error.empty() && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        error = SystemError("cannot replace it");
    if (!error.empty())
        ::unlink(temporary.constData());
    return error;
}

// An unreadable directory counts as nothing left to remove.
std::string RemoveLeftovers(const QString& path, qint64 beforeMs)
{
    const QFileInfo file(path);
    const QByteArray prefix = QFile::encodeName(file.fileName()) + '.';
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return {};
    std::string failed;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // mkostemp's six letters and digits.
        const QByteArray suffix = name.mid(prefix.size());
        // For "settings.ini", the name "settings.ini.a1B2c3" matches, while "settings.ini.bak" has
        // a three-letter suffix and is skipped.
        if (!name.startsWith(prefix) || suffix.size() != 6 ||
            !std::all_of(suffix.begin(), suffix.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        struct stat info
        {
        };
        // AT_SYMLINK_NOFOLLOW means links, non-regular files and other users' files are never
        // removed.
        if (::fstatat(::dirfd(dir), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const qint64 writtenMs =
            qint64(info.st_mtim.tv_sec) * 1000 + qint64(info.st_mtim.tv_nsec) / 1000000;
        if (writtenMs >= beforeMs)
            continue;
        // ENOENT means another process removed the file first. Removal continues past a failure,
        // and only the first failure is reported.
        if (::unlinkat(::dirfd(dir), name.constData(), 0) != 0 && errno != ENOENT && failed.empty())
            failed = SystemError(("cannot remove " + folder + '/' + name).constData());
    }
    ::closedir(dir);
    return failed;
}

} // namespace FileReplace
