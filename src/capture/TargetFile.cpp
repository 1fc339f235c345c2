#include "capture/TargetFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TargetFile {

namespace {

std::string Failure(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}

mode_t NewFileMode()
{
    // The umask can only be read by setting it; set it straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Refusal(const std::string& path, const struct stat& info)
{
    if (!S_ISREG(info.st_mode)) {
        if (S_ISLNK(info.st_mode))
            return "a symbolic link; a file is never written through one, give the file's own "
                   "path";
        const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                           : S_ISDIR(info.st_mode)                          ? "a folder"
                                                                            : "something else";
        return std::string(kind) + ", not a regular file";
    }
    // Writing it in place would change the file under its other names too, which may be in
    // folders of another user's.
    if (info.st_nlink > 1)
        return "a file with " + std::to_string(info.st_nlink) +
               " names (hard links), which is never replaced; give another name";
    struct stat folder
    {
    };
    if (info.st_uid != ::geteuid() && ::stat(FolderOf(path).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0)
        return "another user's file (user " + std::to_string(info.st_uid) +
               ") in a folder everyone may write to, which is never replaced; give another name";
    return {};
}

int Create(const std::string& path, std::string& error)
{
    // A name taken meanwhile is looked at again: twice is plenty for a fair race.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                error = Failure(path);
                return -1;
            }
            const int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
                return fd;
            if (errno == EEXIST)
                continue;
            error = Failure(path);
            return -1;
        }
        const std::string refusal = Refusal(path, info);
        if (!refusal.empty()) {
            error = path + ": " + refusal;
            return -1;
        }
        // Made afresh under a name nobody else has, then put in place: the old file is left as it
        // was, under its other names too.
        std::string temporary = path + ".XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            error = path + ": cannot create a file beside it: " + std::strerror(errno);
            return -1;
        }
        if (::fchmod(fd, NewFileMode()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
            error = Failure(path);
            ::close(fd);
            ::unlink(temporary.c_str());
            return -1;
        }
        return fd;
    }
    error = path + ": " + std::strerror(EEXIST);
    return -1;
}

} // namespace TargetFile
