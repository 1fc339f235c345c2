#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <sys/stat.h>

// A file's contents replaced in one step: written to a new file beside it, which is then renamed
// over its name, so that a kill or a full disk leaves the old contents or the new, never a mix.
// The name gets the new file whatever was there: a symbolic link at the name is replaced, never
// followed.
namespace FileReplace {

// Writes `contents` as the file `path`. With `keep` (the old file's status) the new file gets its
// mode, and its owner and group; where the process may not give it those, nothing is replaced.
// Without, the new file gets the mode a new file gets (0666 less the umask). Empty text when
// done, else why not in one line.
std::string Replace(const QString& path, std::string_view contents, const struct stat* keep);

} // namespace FileReplace
