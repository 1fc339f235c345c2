#include "settings/ProfileFile.h"

#include "settings/FileReplace.h"
#include "settings/ProfileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <map>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link to the settings file stays a link: the file it points to is the one replaced.
QString WriteTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// The status that tells a file changed: a file replaced, written or grown.
struct Identity
{
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};

    static Identity Of(const struct stat& info)
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    bool operator==(const Identity& other) const
    {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec;
    }
};

const char* KindOf(mode_t mode)
{
    return S_ISFIFO(mode)                   ? "is a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "is a device"
           : S_ISSOCK(mode)                 ? "is a socket"
           : S_ISDIR(mode)                  ? "is a folder"
                                            : "is not a regular file";
}

// Memory for a file's bytes, mapped whole at once: a large file read into memory that the system
// maps a page at a time, as it first touches each, took seconds for 100 MB on a virtual machine.
class FileMemory
{
public:
    FileMemory() = default;
    FileMemory(const FileMemory&) = delete;
    FileMemory& operator=(const FileMemory&) = delete;
    ~FileMemory() { Release(); }

    bool Allocate(std::size_t size)
    {
        Release();
        void* data = ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (data == MAP_FAILED)
            return false;
        m_data = static_cast<char*>(data);
        m_size = std::max<std::size_t>(size, 1);
        return true;
    }

    // Larger, keeping what it holds.
    bool Grow(std::size_t size)
    {
        void* data = ::mremap(m_data, m_size, size, MREMAP_MAYMOVE);
        if (data == MAP_FAILED)
            return false;
        m_data = static_cast<char*>(data);
        m_size = size;
        return true;
    }

    char* Data() { return m_data; }

private:
    void Release()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
};

std::string SystemError(const char* what, int error)
{
    return std::string(what) + std::strerror(error);
}

} // namespace

// What reading the settings file found.
struct ProfileFile::Snapshot
{
    bool Missing = false;
    std::optional<std::string_view> Bytes; // nothing when it is missing or cannot be read
    // What Bytes views: the file as read, or as last written.
    FileMemory Memory;
    std::string Written;
    // A write's new contents until a read needs them whole: the pieces, over the snapshot they
    // were made from. A shutdown's write, never read again, costs no copy of a large file.
    std::shared_ptr<const Snapshot> Base;
    ProfileText::Rewrite Pending;
    std::string Problem;            // why it cannot be used; empty when it can, or is missing
    std::optional<Identity> Status; // of what was read; none when nothing was
    struct stat Info
    {
    };
    // Where each section asked for so far stands, by its name folded: a read walks its section's
    // own lines, never the whole file again.
    mutable std::map<std::string, ProfileText::SectionLines> Sections;

    const ProfileText::SectionLines& Lines(std::string_view section) const
    {
        const std::string name = ProfileText::FoldedName(section);
        auto found = Sections.find(name);
        if (found == Sections.end())
            found = Sections.emplace(name, ProfileText::FindSectionLines(*Bytes, section)).first;
        return found->second;
    }
};

struct ProfileFile::Kept
{
    std::shared_ptr<const Snapshot> Latest;
};

// A settings file is a regular file, or a symbolic link to one. Anything else there (a FIFO, a
// device, a socket) counts as unreadable and is never opened: a FIFO's open waits for a writer
// that never comes, and a device may give bytes without end.
namespace {

// The whole of a regular file, into `memory`: `room` bytes to begin with, one more than the file
// had, so that a file that grows meanwhile shows. Its length, or why it could not be read.
std::optional<std::size_t> ReadWhole(int fd, FileMemory& memory, std::size_t room,
                                     std::string& problem)
{
    std::size_t got = 0;
    if (!memory.Allocate(room)) {
        problem = SystemError("cannot be read: ", ENOMEM);
        return std::nullopt;
    }
    for (;;) {
        if (got == room) {
            room *= 2;
            if (!memory.Grow(room)) {
                problem = SystemError("cannot be read: ", ENOMEM);
                return std::nullopt;
            }
        }
        const ssize_t count = ::read(fd, memory.Data() + got, room - got);
        if (count > 0) {
            got += static_cast<std::size_t>(count);
        } else if (count == 0) {
            return got;
        } else if (errno != EINTR) {
            problem = SystemError("cannot be read: ", errno);
            return std::nullopt;
        }
    }
}

} // namespace

std::shared_ptr<const ProfileFile::Snapshot> ProfileFile::Current() const
{
    const QByteArray name = QFile::encodeName(m_path);
    struct stat info
    {
    };
    auto result = std::make_shared<Snapshot>();
    if (::stat(name.constData(), &info) != 0) {
        const int error = errno;
        result->Missing = error == ENOENT;
        if (error == ELOOP)
            result->Problem = "is a symbolic link that leads round in a loop";
        else if (error != ENOENT)
            result->Problem = SystemError("cannot be read: ", error);
        return m_kept->Latest = result;
    }
    if (const std::shared_ptr<const Snapshot>& kept = m_kept->Latest;
        kept && kept->Status && *kept->Status == Identity::Of(info)) {
        if (!kept->Base)
            return kept;
        auto joined = std::make_shared<Snapshot>();
        for (const std::string_view piece : kept->Pending.Pieces)
            joined->Written.append(piece);
        joined->Bytes = joined->Written;
        joined->Status = kept->Status;
        joined->Info = kept->Info;
        return m_kept->Latest = joined;
    }
    if (!S_ISREG(info.st_mode)) {
        result->Problem = KindOf(info.st_mode);
        return m_kept->Latest = result;
    }
    // Without waiting, and checked again once open: something else may have taken its place.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result->Problem = SystemError("cannot be read: ", errno);
        return m_kept->Latest = result;
    }
    std::optional<std::size_t> got;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ReadWhole(fd, result->Memory, static_cast<std::size_t>(info.st_size) + 1,
                        result->Problem);
    else
        result->Problem = KindOf(info.st_mode);
    ::close(fd);
    if (got) {
        result->Bytes = std::string_view(result->Memory.Data(), *got);
        result->Status = Identity::Of(info);
        result->Info = info;
    }
    return m_kept->Latest = result;
}

namespace {

bool Save(const QString& path, const std::vector<std::string_view>& pieces, const struct stat* keep)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return FileReplace::Replace(path, pieces, keep).empty();
}

} // namespace

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)), m_kept(std::make_shared<Kept>())
{
}

std::string ProfileFile::RemoveLeftovers(qint64 beforeMs) const
{
    return FileReplace::RemoveLeftovers(WriteTarget(m_path), beforeMs);
}

std::string ProfileFile::Unusable() const
{
    return Current()->Problem;
}

std::string ProfileFile::ReadSetting(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const
{
    const std::shared_ptr<const Snapshot> file = Current();
    if (!file->Bytes)
        return std::string(defaultValue);
    return ProfileText::ReadValue(*file->Bytes, section, key, &file->Lines(section))
        .value_or(std::string(defaultValue));
}

std::vector<std::string> ProfileFile::ReadKeys(std::string_view section) const
{
    const std::shared_ptr<const Snapshot> file = Current();
    return file->Bytes ? ProfileText::KeysOf(*file->Bytes, section, &file->Lines(section))
                       : std::vector<std::string>();
}

bool ProfileFile::HasSection(std::string_view section) const
{
    const std::shared_ptr<const Snapshot> file = Current();
    return file->Bytes && !file->Lines(section).empty();
}

bool ProfileFile::WriteSetting(std::string_view section, std::string_view key,
                               std::string_view value)
{
    return WriteSettings(
        {ProfileWrite{std::string(section), std::string(key), std::string(value)}});
}

// A refused write in a batch is skipped as it would be on its own; the others still land, in the
// same single replacement, and the result is false.
bool ProfileFile::WriteSettings(const std::vector<ProfileWrite>& writes)
{
    // Read afresh, so that a write never replaces contents it has not seen, nor anything that is
    // not a regular file.
    m_kept->Latest.reset();
    const std::shared_ptr<const Snapshot> old = Current();
    if (!old->Bytes && !old->Missing)
        return false;
    const QString target = WriteTarget(m_path);
    // One walk over the file for the whole batch, and the new file written in pieces: a large
    // file is neither walked once a key nor copied.
    ProfileText::Rewrite plan =
        ProfileText::PlanWrites(old->Bytes.value_or(std::string_view()), writes);
    const bool allStored =
        std::all_of(plan.Stored.begin(), plan.Stored.end(), [](bool stored) { return stored; });
    // Shutdown mostly stores what is already there: leave the file alone then.
    if (old->Bytes && !plan.Changed)
        return allStored;
    if (!Save(target, plan.Pieces, old->Bytes ? &old->Info : nullptr))
        return false;
    // What was written is what a read would find: kept, with the new file's status.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        auto saved = std::make_shared<Snapshot>();
        saved->Base = old;
        saved->Pending = std::move(plan);
        saved->Status = Identity::Of(info);
        saved->Info = info;
        m_kept->Latest = saved;
    }
    return allStored;
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view contents,
                                                  std::string_view section, std::string_view key)
{
    return ProfileText::ReadValue(contents, section, key);
}

std::vector<std::string> ProfileFile::KeysIn(std::string_view contents, std::string_view section)
{
    return ProfileText::KeysOf(contents, section);
}

bool ProfileFile::SectionIn(std::string_view contents, std::string_view section)
{
    return ProfileText::HasSection(contents, section);
}

std::optional<std::string> ProfileFile::WriteValue(std::string_view contents,
                                                   std::string_view section, std::string_view key,
                                                   std::string_view value)
{
    std::string result(contents);
    if (!ProfileText::ApplyWrite(result, section, key, value))
        return std::nullopt;
    return result;
}

QString SettingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Verbanel.ini"));
}
