// Reads and writes on arbitrary profile contents, in memory, one at a time and as a batch. The
// input is the contents, then optionally SECTION, KEY and VALUE, each after a 0x1F byte (the last
// three split them); without them the port setting is written.
#include "settings/ProfileFile.h"
#include "settings/ProfileText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborting makes the fuzzer keep the input as a crash and print which property failed.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "profile_fuzz: %s\n", what);
        std::abort();
    }
}

// Only space and tab count as blank, so Trim keeps other whitespace, such as a vertical tab, at a
// name's ends.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Case folding is ASCII only: "Port" matches "PORT", but bytes at or above 0x80 must be equal.
bool SameName(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// The lines without their line breaks; the empty piece after a final line break is no line, and
// a byte-order mark is no text.
std::vector<std::string_view> Lines(std::string_view contents)
{
    // A mark counts only at the very start of the contents; one further in stays in the first
    // line's text.
    if (contents.starts_with(ByteOrderMark))
        contents.remove_prefix(ByteOrderMark.size());
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    // "\r\n" is one break and a lone '\r' or '\n' is one break each: "a\r\nb\rc\n" gives a, b, c,
    // and "a\n\nb" gives a, an empty line, b.
    for (std::size_t i = 0; i < contents.size(); ++i) {
        if (contents[i] != '\r' && contents[i] != '\n')
            continue;
        lines.push_back(contents.substr(begin, i - begin));
        if (contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n')
            ++i;
        begin = i + 1;
    }
    // Text after the last break is a line; an empty tail is not.
    if (begin < contents.size())
        lines.push_back(contents.substr(begin));
    return lines;
}

// Values a read gives back unchanged: nothing to trim, unquote, cut at a NUL or shorten.
bool ReadsBackExactly(std::string_view value)
{
    // The exact read-back check at the end applies only where this holds; over the limit or with a
    // NUL, the read may legitimately differ.
    if (value.size() > ProfileFile::MaxValueLength || value.find('\0') != std::string_view::npos)
        return false;
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())))
        return false;
    // "'x'" and "\"\"" count as quoted; a lone "\"" is one byte and does not.
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return !quoted;
}

// Names of ASCII letters, digits, spaces and underscores, without blank ends, are ones a write
// must accept.
bool Plain(std::string_view name)
{
    if (name.empty() || IsBlank(name.front()) || IsBlank(name.back()))
        return false;
    for (const char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != ' ' && c != '_')
            return false;
    }
    return true;
}

// Every value any read returns, from any contents, must stay within the limit and hold no NUL and
// no line break.
void CheckRead(const std::optional<std::string>& value)
{
    if (!value)
        return;
    Check(value->size() <= ProfileFile::MaxValueLength, "value longer than the limit");
    Check(value->find('\0') == std::string::npos, "value holds a NUL");
    Check(!HasLineBreak(*value), "value holds a line break");
}

// One write changes one line in place or adds one key line, or a section line and a key line;
// every other line stays, in order.
void CheckLines(std::string_view before, std::string_view after, std::string_view section,
                std::string_view key, std::string_view value)
{
    Check(after.starts_with(ByteOrderMark) == before.starts_with(ByteOrderMark),
          "byte-order mark added or lost");
    const std::vector<std::string_view> old = Lines(before);
    const std::vector<std::string_view> now = Lines(after);
    // Common leading and trailing lines are matched off; the suffix stops before the prefix so no
    // line counts twice. Old a,b,c against new a,X,c gives prefix 1 and suffix 1, so removed 1 and
    // added 1.
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::size_t removed = old.size() - prefix - suffix;
    const std::size_t added = now.size() - prefix - suffix;
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    if (removed == 1 && added == 1) {
        const std::string_view was = old[prefix];
        // The updated line keeps its old text through the first '=' byte for byte, spacing and
        // case included, and only the rest becomes the value: "  port = 9" written with 3 becomes
        // "  port =3".
        const std::size_t equals = was.find('=');
        Check(equals != std::string_view::npos && SameName(Trim(was.substr(0, equals)), key),
              "changed a line that is not the key's");
        Check(now[prefix] == std::string(was.substr(0, equals + 1)) + std::string(value),
              "updated line is not the old key text and the value");
    } else if (removed == 0 && added == 1) {
        // A new key line is written as key=value with no spaces around the '='.
        Check(now[prefix] == keyLine, "added line is not the key line");
    } else if (removed == 0 && added == 2) {
        // A missing section is added as its header line directly followed by the key line.
        Check(now[prefix] == "[" + std::string(section) + "]" && now[prefix + 1] == keyLine,
              "added lines are not the section and key lines");
    } else {
        // Any other difference fails; no difference at all passes, as when the value was already
        // there.
        Check(removed == 0 && added == 0, "lines lost, moved or added");
    }
}

// A batch, planned in one walk, leaves the contents that its writes one by one leave: this write,
// another key of its section, the port's, and this one again.
void CheckBatch(std::string_view contents, std::string_view section, std::string_view key,
                std::string_view value)
{
    // The fourth write rewrites the first one's key, so the plan must apply its writes in order,
    // as the one-by-one loop does.
    const std::vector<ProfileText::KeyWrite> writes = {
        {std::string(section), std::string(key), std::string(value)},
        {std::string(section), "Other", "1"},
        {"Port Settings", "Port", "3"},
        {std::string(section), std::string(key), "2"},
    };
    // ApplyWrite edits this copy in place and reports whether it stored the write.
    std::string oneByOne(contents);
    std::vector<bool> stored;
    for (const ProfileText::KeyWrite& write : writes)
        stored.push_back(ProfileText::ApplyWrite(oneByOne, write.Section, write.Key, write.Value));
    const ProfileText::Rewrite plan = ProfileText::PlanWrites(contents, writes);
    // The plan's pieces, joined, are the new contents.
    std::string planned;
    for (const std::string_view piece : plan.Pieces)
        planned.append(piece);
    Check(planned == oneByOne, "a batch leaves other contents than its writes one by one");
    Check(plan.Stored == stored, "a batch stores other writes than one by one");
    // Changed must be false exactly when the joined pieces equal the input.
    Check(plan.Changed == (planned != contents), "a batch says it changed what it did not");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view contents = input;
    std::string_view section = "Port Settings";
    std::string_view key = "Port";
    std::string_view value = "3";
    // Only the last three 0x1F bytes split, so the contents may hold 0x1F themselves:
    // "C\x1FS\x1FK\x1FV" gives contents "C", section "S", key "K", value "V".
    const std::size_t third = input.rfind('\x1F');
    // A separator at position 0 ends the search: rfind from position minus one would wrap around
    // and search the whole input again.
    const std::size_t second = third == 0 || third == std::string_view::npos
                                   ? std::string_view::npos
                                   : input.rfind('\x1F', third - 1);
    const std::size_t first = second == 0 || second == std::string_view::npos
                                  ? std::string_view::npos
                                  : input.rfind('\x1F', second - 1);
    // With fewer than three separators, the whole input is the contents and the port setting is
    // written.
    if (first != std::string_view::npos) {
        contents = input.substr(0, first);
        section = input.substr(first + 1, second - first - 1);
        key = input.substr(second + 1, third - second - 1);
        value = input.substr(third + 1);
    }

    // Probe names: the written ones and those of the contents' own lines.
    std::vector<std::string_view> sections = {section};
    std::vector<std::string_view> keys = {key};
    // At most 8 sections and 16 keys are collected, so each input costs at most 128 probe reads on
    // each side of the write.
    for (const std::string_view line : Lines(contents)) {
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']');
        // With no '[', open is npos and not below close, so the line gives no section.
        if (open < close && close != std::string_view::npos && sections.size() < 8)
            sections.push_back(Trim(line.substr(open + 1, close - open - 1)));
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && keys.size() < 16)
            keys.push_back(Trim(line.substr(0, equals)));
    }

    const std::optional<std::string> written =
        ProfileFile::WriteValue(contents, section, key, value);
    // WriteValue gives nothing when it refuses a write.
    if (HasLineBreak(value))
        Check(!written, "a value with a line break was written");
    if (Plain(section) && Plain(key) && !HasLineBreak(value))
        Check(written.has_value(), "a plain write was refused");

    for (const std::string_view probeSection : sections) {
        for (const std::string_view probeKey : keys) {
            const std::optional<std::string> before =
                ProfileFile::ReadValue(contents, probeSection, probeKey);
            CheckRead(before);
            // The written pair is skipped with the same case folding the reader uses, since "port"
            // and "Port" name the same key.
            if (!written || (SameName(probeSection, section) && SameName(probeKey, key)))
                continue;
            Check(ProfileFile::ReadValue(*written, probeSection, probeKey) == before,
                  "a write changed another key's value");
        }
    }
    if (!written)
        return 0;

    // Reading the written key back must find it, even where its value may come back trimmed or
    // cut.
    const std::optional<std::string> readBack = ProfileFile::ReadValue(*written, section, key);
    Check(readBack.has_value(), "the written key is not found");
    CheckRead(readBack);
    if (ReadsBackExactly(value))
        Check(*readBack == value, "the written value does not read back");
    CheckLines(contents, *written, section, key, value);
    // Writing the same value a second time must leave the contents byte for byte as they are.
    Check(ProfileFile::WriteValue(*written, section, key, value) == written,
          "writing the same value again changed the contents");
    CheckBatch(contents, section, key, value);
    return 0;
}
