#include "settings/ProfileFile.h"

#include "settings/FileReplace.h"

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

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

#ifdef Q_OS_WIN
constexpr std::string_view PlatformLineBreak = "\r\n";
#else
constexpr std::string_view PlatformLineBreak = "\n";
#endif

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// ASCII only: bytes above 127 are 8-bit text in no known code page and must match exactly.
char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

// A line's text is [Begin, End); its line break, empty on a last line without one, [End, Next).
struct Line
{
    std::size_t Begin = 0;
    std::size_t End = 0;
    std::size_t Next = 0;
};

// Walks the lines of the contents. Line feeds are found with memchr and the next one remembered,
// a carriage return only within the line it may end; outside the wanted section only lines
// starting with "[" matter, and those are found with memchr for "[", so other programs' sections
// in a large file cost little.
class LineCursor
{
public:
    explicit LineCursor(std::string_view contents)
        : m_contents(contents),
          m_start(contents.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0), m_pos(m_start),
          m_nextLf(contents.find('\n', m_pos))
    {
    }

    // To the line that begins at `pos`.
    void Seek(std::size_t pos)
    {
        m_pos = pos;
        m_nextLf = m_contents.find('\n', m_pos);
    }

    bool Advance(Line& line)
    {
        if (m_pos >= m_contents.size())
            return false;
        if (m_nextLf < m_pos)
            m_nextLf = m_contents.find('\n', m_pos);
        const std::size_t limit = std::min(m_nextLf, m_contents.size());
        const std::size_t cr = m_contents.substr(0, limit).find('\r', m_pos);
        line.Begin = m_pos;
        line.End = cr == std::string_view::npos ? limit : cr;
        line.Next = line.End;
        if (line.Next < m_contents.size())
            ++line.Next;
        if (line.End == cr && line.Next == m_nextLf)
            ++line.Next;
        m_pos = line.Next;
        return true;
    }

    // The next line whose first non-blank character is "[".
    bool AdvanceToBracket(Line& line)
    {
        for (std::size_t bracket = m_contents.find('[', m_pos); bracket != std::string_view::npos;
             bracket = m_contents.find('[', bracket + 1)) {
            std::size_t lineStart = bracket;
            while (lineStart > m_start && IsBlank(m_contents[lineStart - 1]))
                --lineStart;
            if (lineStart == m_start || IsLineBreak(m_contents[lineStart - 1])) {
                m_pos = lineStart;
                return Advance(line);
            }
        }
        m_pos = m_contents.size();
        return false;
    }

private:
    std::string_view m_contents;
    std::size_t m_start;
    std::size_t m_pos;
    // The next line feed, or npos; below m_pos means already passed.
    std::size_t m_nextLf;
};

enum class LineKind
{
    Other,
    Section,
    Entry,
};

// A section line "[Name]" (text after "]" ignored) or a line that may hold a key; blank lines,
// comments and a "[" without "]" are neither.
LineKind Classify(std::string_view text, std::string_view& sectionName)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos || text[first] == ';')
        return LineKind::Other;
    if (text[first] != '[')
        return LineKind::Entry;
    const std::size_t close = text.find(']', first + 1);
    if (close == std::string_view::npos)
        return LineKind::Other;
    sectionName = Trim(text.substr(first + 1, close - first - 1));
    return LineKind::Section;
}

std::string CleanValue(std::string_view raw)
{
    raw = Trim(raw.substr(0, raw.find('\0')));
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    return std::string(raw.substr(0, ProfileFile::MaxValueLength));
}

std::string_view LineBreakOf(std::string_view contents)
{
    const std::size_t first = contents.find_first_of("\r\n");
    if (first == std::string_view::npos)
        return PlatformLineBreak;
    if (contents[first] == '\n')
        return "\n";
    return contents.substr(first + 1).starts_with('\n') ? "\r\n" : "\r";
}

// Names a read could not find again, or that would break the file's lines, are refused.
bool WritableName(std::string_view name)
{
    return !name.empty() && !IsBlank(name.front()) && !IsBlank(name.back()) &&
           name.find_first_of("\r\n") == std::string_view::npos;
}

bool WritableSection(std::string_view section)
{
    return WritableName(section) && section.find(']') == std::string_view::npos;
}

bool WritableKey(std::string_view key)
{
    return WritableName(key) && key.find('=') == std::string_view::npos && key.front() != ';' &&
           key.front() != '[';
}

// Where a key stands in the contents, found the one way that reading and writing share, so that
// a written key always reads back. A section that appears more than once reads as one: its first
// occurrence, then the keys of the later ones that the earlier lack; hand-merged files keep
// working.
struct KeyPlace
{
    bool Found = false;
    // The key's value as it stands, [ValueBegin, ValueEnd): from just after "=" to the line's end.
    std::size_t ValueBegin = 0;
    std::size_t ValueEnd = 0;
    // Where a missing key goes: after the last line with "=" in the section's first occurrence, or
    // after its section line. Unset when the section is missing.
    std::optional<Line> Anchor;
};

// One line of a section's occurrences, as WalkSection meets it: a section line, or a line with
// "=" in it.
struct SectionLine
{
    Line At;
    bool Header = false;
    bool FirstOccurrence = false;
    std::string_view Key;   // trimmed; entries only
    std::size_t Equals = 0; // offset of "=" in the line; entries only
};

// Where each occurrence of the section begins: the offsets of its section lines.
using SectionLines = std::vector<std::size_t>;

// The one walk over a section's lines that finding, reading and listing keys share; stops when
// `visit` returns false. With the section's lines known (`known`), only its own lines are walked.
template <typename Visit>
void WalkSection(std::string_view contents, std::string_view section, Visit visit,
                 const SectionLines* known = nullptr)
{
    LineCursor cursor(contents);
    Line line;
    int occurrences = 0;
    const auto entry = [&](std::string_view text, LineKind kind) {
        if (kind != LineKind::Entry)
            return true;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos)
            return true;
        return visit(
            SectionLine{line, false, occurrences == 1, Trim(text.substr(0, equals)), equals});
    };
    if (known) {
        for (const std::size_t begin : *known) {
            cursor.Seek(begin);
            bool header = true;
            while (cursor.Advance(line)) {
                const std::string_view text = contents.substr(line.Begin, line.End - line.Begin);
                std::string_view name;
                const LineKind kind = Classify(text, name);
                if (kind == LineKind::Section) {
                    if (!header)
                        break;
                    header = false;
                    if (!visit(SectionLine{line, true, ++occurrences == 1, {}, 0}))
                        return;
                } else if (!entry(text, kind)) {
                    return;
                }
            }
        }
        return;
    }
    bool inSection = false;
    while (inSection ? cursor.Advance(line) : cursor.AdvanceToBracket(line)) {
        const std::string_view text = contents.substr(line.Begin, line.End - line.Begin);
        std::string_view name;
        const LineKind kind = Classify(text, name);
        if (kind == LineKind::Section) {
            inSection = SameName(name, section);
            if (inSection && !visit(SectionLine{line, true, ++occurrences == 1, {}, 0}))
                return;
            continue;
        }
        if (inSection && !entry(text, kind))
            return;
    }
}

SectionLines FindSectionLines(std::string_view contents, std::string_view section)
{
    SectionLines found;
    WalkSection(contents, section, [&found](const SectionLine& line) {
        if (line.Header)
            found.push_back(line.At.Begin);
        return true;
    });
    return found;
}

KeyPlace FindKey(std::string_view contents, std::string_view section, std::string_view key,
                 const SectionLines* known = nullptr)
{
    KeyPlace place;
    WalkSection(
        contents, section,
        [&](const SectionLine& line) {
            if (!line.Header && SameName(line.Key, key)) {
                place.Found = true;
                place.ValueBegin = line.At.Begin + line.Equals + 1;
                place.ValueEnd = line.At.End;
                return false;
            }
            if (line.FirstOccurrence)
                place.Anchor = line.At;
            return true;
        },
        known);
    return place;
}

// Every key of the section, each once: a later line with the same name (in the same occurrence or
// a later one) is the one FindKey never reaches.
std::vector<std::string> KeysOf(std::string_view contents, std::string_view section,
                                const SectionLines* known = nullptr)
{
    std::vector<std::string> keys;
    WalkSection(
        contents, section,
        [&keys](const SectionLine& line) {
            if (!line.Header &&
                std::none_of(keys.begin(), keys.end(),
                             [&line](const std::string& seen) { return SameName(seen, line.Key); }))
                keys.emplace_back(line.Key);
            return true;
        },
        known);
    return keys;
}

std::string FoldedName(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldCase);
    return folded;
}

// WriteValue in place, so that a batch on a large file moves bytes instead of copying the file
// for every key. An existing key keeps its line up to and including "=" (indentation, spelling,
// blanks before "="); the old value and the blanks around it give way to the new value, so that
// writing the same value again leaves the same bytes. A new key goes into the section's first
// occurrence.
bool ApplyWrite(std::string& contents, std::string_view section, std::string_view key,
                std::string_view value)
{
    if (!WritableSection(section) || !WritableKey(key) ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return false;

    const std::string_view view = contents;
    const KeyPlace place = FindKey(view, section, key);
    if (place.Found) {
        contents.replace(place.ValueBegin, place.ValueEnd - place.ValueBegin, value);
        return true;
    }

    const std::optional<Line>& anchor = place.Anchor;
    const std::string_view lineBreak = LineBreakOf(view);
    std::string added;
    if (anchor && anchor->Next < view.size()) {
        // A lone CR ending the new line would join a following LF into one CRLF line break.
        const bool beforeLf = view[anchor->Next] == '\n';
        added.append(key).append("=").append(value);
        added.append(lineBreak == "\r" && beforeLf ? "\r\n" : lineBreak);
        contents.insert(anchor->Next, added);
        return true;
    }
    if (!view.empty() && view != ByteOrderMark && !IsLineBreak(view.back()))
        added.append(lineBreak);
    if (!anchor)
        added.append("[").append(section).append("]").append(lineBreak);
    added.append(key).append("=").append(value).append(lineBreak);
    contents.append(added);
    return true;
}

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
    std::string Problem;            // why it cannot be used; empty when it can, or is missing
    std::optional<Identity> Status; // of what was read; none when nothing was
    struct stat Info
    {
    };
    // Where each section asked for so far stands, by its name folded: a read walks its section's
    // own lines, never the whole file again.
    mutable std::map<std::string, SectionLines> Sections;

    const SectionLines& Lines(std::string_view section) const
    {
        const std::string name = FoldedName(section);
        auto found = Sections.find(name);
        if (found == Sections.end())
            found = Sections.emplace(name, FindSectionLines(*Bytes, section)).first;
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
        m_kept->Latest = result;
        return result;
    }
    if (const std::shared_ptr<const Snapshot>& kept = m_kept->Latest;
        kept && kept->Status && *kept->Status == Identity::Of(info))
        return kept;
    if (!S_ISREG(info.st_mode)) {
        result->Problem = KindOf(info.st_mode);
        m_kept->Latest = result;
        return result;
    }
    // Without waiting, and checked again once open: something else may have taken its place.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result->Problem = SystemError("cannot be read: ", errno);
        m_kept->Latest = result;
        return result;
    }
    bool complete = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!complete)
        result->Problem = KindOf(info.st_mode);
    // Room for one byte more than the file has, so that a file that grows meanwhile shows.
    std::size_t room = complete ? static_cast<std::size_t>(info.st_size) + 1 : 0;
    std::size_t got = 0;
    if (complete && !result->Memory.Allocate(room)) {
        result->Problem = SystemError("cannot be read: ", ENOMEM);
        complete = false;
    }
    while (complete) {
        if (got == room) {
            room *= 2;
            if (!result->Memory.Grow(room)) {
                result->Problem = SystemError("cannot be read: ", ENOMEM);
                complete = false;
                break;
            }
        }
        const ssize_t count = ::read(fd, result->Memory.Data() + got, room - got);
        if (count > 0) {
            got += static_cast<std::size_t>(count);
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            result->Problem = SystemError("cannot be read: ", errno);
            complete = false;
        }
    }
    ::close(fd);
    if (complete) {
        result->Bytes = std::string_view(result->Memory.Data(), got);
        result->Status = Identity::Of(info);
        result->Info = info;
    }
    m_kept->Latest = result;
    return result;
}

namespace {

bool Save(const QString& path, const std::string& contents, const struct stat* keep)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return FileReplace::Replace(path, contents, keep).empty();
}

} // namespace

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)), m_kept(std::make_shared<Kept>())
{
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
    const KeyPlace place = FindKey(*file->Bytes, section, key, &file->Lines(section));
    if (!place.Found)
        return std::string(defaultValue);
    return CleanValue(
        std::string_view(*file->Bytes).substr(place.ValueBegin, place.ValueEnd - place.ValueBegin));
}

std::vector<std::string> ProfileFile::ReadKeys(std::string_view section) const
{
    const std::shared_ptr<const Snapshot> file = Current();
    return file->Bytes ? KeysOf(*file->Bytes, section, &file->Lines(section))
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
    std::string contents(old->Bytes.value_or(std::string_view()));
    bool allStored = true;
    for (const ProfileWrite& entry : writes)
        allStored = ApplyWrite(contents, entry.Section, entry.Key, entry.Value) && allStored;
    // Shutdown mostly stores what is already there: leave the file alone then.
    if (old->Bytes && contents == *old->Bytes)
        return allStored;
    if (!Save(target, contents, old->Bytes ? &old->Info : nullptr))
        return false;
    // What was written is what a read would find: kept, with the new file's status.
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &info) == 0) {
        auto saved = std::make_shared<Snapshot>();
        saved->Written = std::move(contents);
        saved->Bytes = saved->Written;
        saved->Status = Identity::Of(info);
        saved->Info = info;
        m_kept->Latest = saved;
    }
    return allStored;
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view contents,
                                                  std::string_view section, std::string_view key)
{
    const KeyPlace place = FindKey(contents, section, key);
    if (!place.Found)
        return std::nullopt;
    return CleanValue(contents.substr(place.ValueBegin, place.ValueEnd - place.ValueBegin));
}

std::vector<std::string> ProfileFile::KeysIn(std::string_view contents, std::string_view section)
{
    return KeysOf(contents, section);
}

bool ProfileFile::SectionIn(std::string_view contents, std::string_view section)
{
    bool found = false;
    WalkSection(contents, section, [&found](const SectionLine&) {
        found = true;
        return false;
    });
    return found;
}

std::optional<std::string> ProfileFile::WriteValue(std::string_view contents,
                                                   std::string_view section, std::string_view key,
                                                   std::string_view value)
{
    std::string result(contents);
    if (!ApplyWrite(result, section, key, value))
        return std::nullopt;
    return result;
}

QString SettingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Verbanel.ini"));
}
