#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The settings file's text rules, without any I/O: how a section and a key are found in a file's
// contents, read, listed and written, the one way that reading and writing share, so that a
// written key always reads back. Names compare without regard to ASCII case; a section that
// appears more than once reads as one.
namespace ProfileText {

// A value read is cut to this many characters, as the profile functions read one.
inline constexpr std::size_t MaxValueLength = 254;

// Where each occurrence of a section begins: the offsets of its section lines. Found once, they
// let a read walk the section's own lines only.
using SectionLines = std::vector<std::size_t>;
SectionLines FindSectionLines(std::string_view contents, std::string_view section);

// The key's value, its blanks and one pair of quotes around it taken off; nothing when the key
// is not there.
std::optional<std::string> ReadValue(std::string_view contents, std::string_view section,
                                     std::string_view key, const SectionLines* known = nullptr);
// Every key of the section, each once, in the file's order.
std::vector<std::string> KeysOf(std::string_view contents, std::string_view section,
                                const SectionLines* known = nullptr);
bool HasSection(std::string_view contents, std::string_view section);

// Writes the value in place: an existing key keeps its line up to "=", a new one goes into the
// section's first occurrence, a new section at the end. False, nothing changed, for a section,
// key or value that could not be read back as written.
bool ApplyWrite(std::string& contents, std::string_view section, std::string_view key,
                std::string_view value);

// One key's new value, for a batch of writes.
struct KeyWrite
{
    std::string Section;
    std::string Key;
    std::string Value;
};

// The contents after a batch of writes, as pieces to be written one after another: views of the
// old contents and of the text the batch adds, which it keeps.
struct Rewrite
{
    std::vector<std::string_view> Pieces;
    std::deque<std::string> Added;
    std::vector<bool> Stored; // for each write: false when it was refused, as ApplyWrite refuses
    bool Changed = false;     // whether the pieces differ from the old contents
};

// The writes in order, as ApplyWrite one after another would leave the contents, found in one walk
// over them however many writes there are; the old contents must outlive the pieces.
Rewrite PlanWrites(std::string_view contents, const std::vector<KeyWrite>& writes);

// The name as compared: ASCII letters folded.
std::string FoldedName(std::string_view name);

} // namespace ProfileText
