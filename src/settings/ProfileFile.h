#pragma once

#include "settings/ProfileText.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One key's new value, for a batch of writes.
using ProfileWrite = ProfileText::KeyWrite;

// A profile (INI) file read and written one key at a time, as the classic profile functions do:
// 8-bit text, sections and keys matched without regard to case, every line the program does not
// touch kept byte for byte, and every write an atomic replacement of the whole file. Only a regular
// file (or a symbolic link to one) is read or replaced; anything else at the path (a FIFO, a
// device, a socket) reads as a file that cannot be read and is never written. The file is read
// once and kept: a read looks at the file's status only, and reads it again when it has changed;
// copies share what was read.
class ProfileFile
{
public:
    explicit ProfileFile(QString path);

    const QString& Path() const { return m_path; }

    // Why the file cannot be used, in a few words ("is a FIFO", "is a folder", "cannot be read:
    // Permission denied"), when something is at its path that is not a readable regular file (or a
    // link to one); empty otherwise, a missing file included.
    std::string Unusable() const;

    // The key's value (trimmed, unquoted, cut before a NUL, at most 254 characters), or the
    // default when the file, the section or the key is missing, or the file cannot be read.
    std::string ReadSetting(std::string_view section, std::string_view key,
                            std::string_view defaultValue) const;

    // The section's keys in the file's order, each once as first spelled, found as ReadSetting
    // finds them; none when the file or the section is missing.
    std::vector<std::string> ReadKeys(std::string_view section) const;

    // Whether the section is there, keys or none; false when the file is missing or cannot be
    // read.
    bool HasSection(std::string_view section) const;

    // Stores the value, creating file, section and key as needed. False when the value holds a
    // line break, a name could not be read back, or the file could not be read or replaced; the
    // old file then stays as it was.
    bool WriteSetting(std::string_view section, std::string_view key, std::string_view value);

    // The same writes in order, landing as one replacement of the file: a kill at any moment
    // leaves the old contents or the new, never a mix.
    bool WriteSettings(const std::vector<ProfileWrite>& writes);

    // Removes the temporary files that writes killed before they were done left beside the file
    // (FileReplace::RemoveLeftovers, those written before `beforeMs`). Empty when none is left,
    // else why not in one line.
    std::string RemoveLeftovers(qint64 beforeMs) const;

    // The longest value a read returns.
    static constexpr std::size_t MaxValueLength = ProfileText::MaxValueLength;

    // The same rules on file contents in memory. Read: nothing when the section or key is
    // missing. Keys: none when the section is missing. Write: the new contents, or nothing when
    // the value is refused.
    static std::optional<std::string> ReadValue(std::string_view contents, std::string_view section,
                                                std::string_view key);
    static std::vector<std::string> KeysIn(std::string_view contents, std::string_view section);
    static bool SectionIn(std::string_view contents, std::string_view section);
    static std::optional<std::string> WriteValue(std::string_view contents,
                                                 std::string_view section, std::string_view key,
                                                 std::string_view value);

private:
    struct Snapshot;
    // The file as it stands now: the one kept while the file has not changed.
    std::shared_ptr<const Snapshot> Current() const;

    QString m_path;
    struct Kept;
    std::shared_ptr<Kept> m_kept;
};

// Where the settings file lives: Verbanel.ini in the user's configuration folder
// ($XDG_CONFIG_HOME, by default ~/.config, on Linux).
QString SettingsFilePath();
