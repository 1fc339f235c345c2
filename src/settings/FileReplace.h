#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// A file's contents replaced in one step: written to a new file beside it, which is then renamed
// over its name, so that a kill or a full disk leaves the old contents or the new, never a mix.
// The name gets the new file whatever was there: a symbolic link at the name is replaced, never
// followed.
namespace FileReplace {

// Writes `contents` as the file `path`. With `keep` (the old file's status) the new file gets its
// mode, and its owner and group; where the process may not give it those, nothing is replaced.
// Without, it is a new file the user named (a picture, a report): it gets the mode a new file
// gets (0666 less the umask), and whatever TargetFile::Refusal refuses at the name (a FIFO, a
// file with other names, another user's file in a shared folder) is left alone. Empty text when
// done, else why not in one line.
std::string Replace(const QString& path, std::string_view contents, const struct stat* keep);
// The same with the contents in pieces, written one after another.
std::string Replace(const QString& path, const std::vector<std::string_view>& pieces,
                    const struct stat* keep);

// Removes what replacements of `path` killed before their rename left beside it: regular files
// named as Replace names its new files ("NAME.XXXXXX"), this user's, last written before
// `beforeMs` (milliseconds of the system clock: a replacement under way in another process is
// younger). Empty text when none is left, else why not in one line.
std::string RemoveLeftovers(const QString& path, qint64 beforeMs);

} // namespace FileReplace
