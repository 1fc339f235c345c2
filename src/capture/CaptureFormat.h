#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The capture file's format: what its writer and its reader share, and its description, which
// both programs' --help give.
namespace CaptureFormat {

inline constexpr std::string_view VersionLine = "verbanel-capture 1";
// The version line without its number, for telling another version from no capture at all.
inline constexpr std::string_view VersionPrefix = "verbanel-capture ";

// A time has at most 12 digits, over 11 days: a replay slowed a thousandfold still fits its clock.
inline constexpr std::size_t MaxTimeDigits = 12;
// The most bytes one line holds: what verbanel-log takes from its input in one read. A longer line
// is damage, which bounds a reader's memory.
inline constexpr std::size_t MaxReadBytes = 64 * 1024;

// What a path is when it is not the regular file a capture must be, for a message.
inline std::string NotAFile(const std::string& path, mode_t mode)
{
    if (S_ISLNK(mode))
        return path + ": a symbolic link; a capture is never written through one, give the file's "
                      "own path";
    const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISDIR(mode)                  ? "a folder"
                                                        : "something else";
    return path + ": " + kind + ", not a regular file";
}

inline constexpr std::string_view HelpText =
    R"(Capture files (verbanel-log --raw FILE writes one, verbanel-sim --replay FILE
plays one back):
  A text file. Its first line is "verbanel-capture 1", the format's version.
  Then one line per read of the port (or of the input), in the order read:
    TIME HEX
  TIME is microseconds since verbanel-log started (the zero of its t_ms
  column), from a steady clock, never less than the line before's, at most
  12 digits (11 days). A line may end in CR LF as well as LF. HEX is
  the bytes that read returned, two hex digits each, nothing between them,
  at most 131072 digits (65536 bytes, the most one read takes).
  "1022500 ff7f80817e7f808080" is a Sync255 frame's nine bytes, read
  1.0225 s after the start. At 19200 baud the simulator's stream takes about
  5 MB an hour.
  verbanel-log writes whole lines, at least once a second, so a logger that
  is killed loses at most its last second; when a kill or a full disk cut
  its last write short, the last line has no line end. A replay names the
  first line that is not as above (truncated last line, bad hex, a line too
  long, a time going backwards, another version), sends every line before it
  and nothing from it on, and ends with exit status 1. A capture is a
  regular file: a FIFO or a device is refused. --raw makes its FILE new,
  replacing a file there whole, and refuses a symbolic link, a file with
  other names (hard links) and another user's file in a folder everyone
  may write to.
)";

} // namespace CaptureFormat
