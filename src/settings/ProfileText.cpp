#include "settings/ProfileText.h"

#include <algorithm>
#include <map>
#include <set>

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
    return std::string(raw.substr(0, ProfileText::MaxValueLength));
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

// The one walk over a section's lines that finding, reading and listing keys share; stops when
// `visit` returns false. With the section's lines known (`known`), only its own lines are walked.
template <typename Visit>
void WalkSection(std::string_view contents, std::string_view section, Visit visit,
                 const ProfileText::SectionLines* known = nullptr)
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

KeyPlace FindKey(std::string_view contents, std::string_view section, std::string_view key,
                 const ProfileText::SectionLines* known = nullptr)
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

} // namespace

namespace ProfileText {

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

// Every key of the section, each once: a later line with the same name (in the same occurrence or
// a later one) is the one FindKey never reaches.
std::vector<std::string> KeysOf(std::string_view contents, std::string_view section,
                                const SectionLines* known)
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

namespace {

// Where each of the named sections' occurrences begins, found in one walk over the contents'
// section lines; keyed by the folded name.
std::map<std::string, SectionLines> FindSectionsLines(std::string_view contents,
                                                      const std::set<std::string>& folded)
{
    std::map<std::string, SectionLines> found;
    // Compared in place: a file of millions of other sections costs no string for each.
    std::vector<std::pair<std::string_view, SectionLines*>> wanted;
    for (const std::string& name : folded)
        wanted.emplace_back(name, &found[name]);
    // Section lines as LineCursor::AdvanceToBracket and Classify find them, with only the "["
    // looked for with memchr: a file of millions of sections costs one call for each.
    const std::size_t start = contents.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
    for (std::size_t bracket = contents.find('[', start); bracket != std::string_view::npos;
         bracket = contents.find('[', bracket + 1)) {
        std::size_t lineStart = bracket;
        while (lineStart > start && IsBlank(contents[lineStart - 1]))
            --lineStart;
        if (lineStart != start && !IsLineBreak(contents[lineStart - 1]))
            continue;
        const std::size_t close = contents.find_first_of("]\r\n", bracket + 1);
        if (close == std::string_view::npos || contents[close] != ']')
            continue;
        const std::string_view name = Trim(contents.substr(bracket + 1, close - bracket - 1));
        for (const auto& [section, lines] : wanted) {
            if (SameName(name, section)) {
                lines->push_back(lineStart);
                break;
            }
        }
        bracket = close;
    }
    return found;
}

// The keys a batch adds to one section, in the order written.
struct AddedKeys
{
    std::string Section; // as first written, for a new section's line
    bool NewSection = false;
    std::size_t At = 0; // where they go in the old contents; its size for the end
    bool BeforeLf = false;
    std::vector<std::pair<std::string, std::string>> Keys;
};

} // namespace

// ApplyWrite's rules, with every place found in the old contents: a key written before in the batch
// is found among the added ones, a section's lines are found once for the whole batch, and the
// pieces join the old bytes around the new ones.
Rewrite PlanWrites(std::string_view contents, const std::vector<KeyWrite>& writes)
{
    Rewrite plan;
    std::set<std::string> sections;
    for (const KeyWrite& write : writes)
        sections.insert(FoldedName(write.Section));
    const std::map<std::string, SectionLines> lines = FindSectionsLines(contents, sections);
    const std::string_view lineBreak = LineBreakOf(contents);

    // Old values replaced, by where they begin: [begin, end) and the new value.
    std::map<std::size_t, std::pair<std::size_t, std::string_view>> replaced;
    std::map<std::string, AddedKeys> added;
    std::vector<std::string> newSections; // folded, in the order made
    for (const KeyWrite& write : writes) {
        const bool writable = WritableSection(write.Section) && WritableKey(write.Key) &&
                              write.Value.find_first_of("\r\n") == std::string::npos;
        plan.Stored.push_back(writable);
        if (!writable)
            continue;
        const std::string folded = FoldedName(write.Section);
        const auto adding = added.find(folded);
        if (adding != added.end()) {
            auto& keys = adding->second.Keys;
            const auto same = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) {
                return SameName(entry.first, write.Key);
            });
            if (same != keys.end()) {
                same->second = write.Value;
                continue;
            }
        }
        const KeyPlace place = FindKey(contents, write.Section, write.Key, &lines.at(folded));
        if (place.Found) {
            replaced[place.ValueBegin] = {place.ValueEnd, write.Value};
            continue;
        }
        AddedKeys& keys = added[folded];
        if (keys.Keys.empty() && keys.Section.empty()) {
            keys.Section = write.Section;
            keys.NewSection = !place.Anchor;
            keys.At = place.Anchor ? place.Anchor->Next : contents.size();
            keys.BeforeLf = keys.At < contents.size() && contents[keys.At] == '\n';
            if (keys.NewSection)
                newSections.push_back(folded);
        }
        keys.Keys.emplace_back(write.Key, write.Value);
    }

    // Insertions within the contents, by place; at the end, the keys of a section that ends the
    // contents, then the new sections in the order made.
    std::map<std::size_t, std::string> inserted;
    std::string atEnd;
    std::string lastSection;
    const auto keyLines = [&](const AddedKeys& keys, std::string_view ending) {
        std::string text;
        for (const auto& [key, value] : keys.Keys)
            text.append(key).append("=").append(value).append(ending);
        return text;
    };
    for (const auto& [folded, keys] : added) {
        if (keys.NewSection)
            continue;
        if (keys.At < contents.size())
            inserted[keys.At] =
                keyLines(keys, lineBreak == "\r" && keys.BeforeLf ? "\r\n" : lineBreak);
        else
            atEnd = keyLines(keys, lineBreak);
    }
    for (const std::string& folded : newSections) {
        const AddedKeys& keys = added.at(folded);
        atEnd.append("[").append(keys.Section).append("]").append(lineBreak);
        atEnd.append(keyLines(keys, lineBreak));
    }
    if (!atEnd.empty() && !contents.empty() && contents != ByteOrderMark &&
        !IsLineBreak(contents.back()))
        atEnd.insert(0, lineBreak);

    std::size_t at = 0;
    auto replacement = replaced.begin();
    auto insertion = inserted.begin();
    while (replacement != replaced.end() || insertion != inserted.end()) {
        const bool insertNext =
            replacement == replaced.end() ||
            (insertion != inserted.end() && insertion->first < replacement->first);
        if (insertNext) {
            plan.Pieces.push_back(contents.substr(at, insertion->first - at));
            plan.Pieces.push_back(plan.Added.emplace_back(std::move(insertion->second)));
            at = insertion->first;
            plan.Changed = true;
            ++insertion;
            continue;
        }
        const auto& [end, value] = replacement->second;
        plan.Pieces.push_back(contents.substr(at, replacement->first - at));
        plan.Changed =
            plan.Changed || contents.substr(replacement->first, end - replacement->first) != value;
        plan.Pieces.push_back(plan.Added.emplace_back(value));
        at = end;
        ++replacement;
    }
    plan.Pieces.push_back(contents.substr(at));
    if (!atEnd.empty()) {
        plan.Pieces.push_back(plan.Added.emplace_back(std::move(atEnd)));
        plan.Changed = true;
    }
    return plan;
}

std::optional<std::string> ReadValue(std::string_view contents, std::string_view section,
                                     std::string_view key, const SectionLines* known)
{
    const KeyPlace place = FindKey(contents, section, key, known);
    if (!place.Found)
        return std::nullopt;
    return CleanValue(contents.substr(place.ValueBegin, place.ValueEnd - place.ValueBegin));
}

bool HasSection(std::string_view contents, std::string_view section)
{
    bool found = false;
    WalkSection(contents, section, [&found](const SectionLine&) {
        found = true;
        return false;
    });
    return found;
}

} // namespace ProfileText
