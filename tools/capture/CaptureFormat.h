#pragma once

#include <string_view>

// The capture file's format: what its writer and its reader share, and its description, which
// both programs' --help give.
namespace CaptureFormat {

inline constexpr std::string_view VersionLine = "verbanel-capture 1";
// The version line without its number, for telling another version from no capture at all.
inline constexpr std::string_view VersionPrefix = "verbanel-capture ";

inline constexpr std::string_view HelpText =
    R"(Capture files (verbanel-log --raw FILE writes one, verbanel-sim --replay FILE
plays one back):
  A text file. Its first line is "verbanel-capture 1", the format's version.
  Then one line per read of the port (or of the input), in the order read:
    TIME HEX
  TIME is microseconds since verbanel-log started (the zero of its t_ms
  column), from a steady clock, never less than the line before's, at most
  12 digits (11 days). A line may end in CR LF as well as LF. HEX is
  the bytes that read returned, two hex digits each, nothing between them.
  "1022500 ff7f80817e7f808080" is a Sync255 frame's nine bytes, read
  1.0225 s after the start. At 19200 baud the simulator's stream takes about
  5 MB an hour.
  verbanel-log writes whole lines, at least once a second, so a logger that
  is killed loses at most its last second; when a kill or a full disk cut
  its last write short, the last line has no line end. A replay names the
  first line that is not as above (truncated last line, bad hex, a time
  going backwards, another version), sends every line before it and nothing
  from it on, and ends with exit status 1.
)";

} // namespace CaptureFormat
