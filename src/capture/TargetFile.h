#pragma once

#include <string>
#include <sys/stat.h>

// A file the user names for the program to write (a capture, a report, a picture), made new and
// only ours: never written through whatever was at the name, and never put in place of a file that
// has other names or that another user left in a folder everyone may write to (the system's
// temporary folder), where the name may be a trap laid for whoever writes it.
namespace TargetFile {

// Why what is at the name (its lstat() `info`) must not be replaced: it is not a regular file, it
// has other names (hard links), or it is another user's in a sticky folder. Empty when it may be
// replaced. The words go after the path: "a FIFO, not a regular file".
std::string Refusal(const std::string& path, const struct stat& info);

// The folder the name is in, "." for a bare name.
std::string FolderOf(const std::string& path);

// Opens a new file of ours at the name for writing, with the mode a new file gets: made in place
// (O_CREAT|O_EXCL) when nothing is there, else made beside it under a name of its own and renamed
// over it, once Refusal has no objection. The descriptor, or -1 with `error` set to one line.
int Create(const std::string& path, std::string& error);

} // namespace TargetFile
