/*
 * Renders a LinkCheckResult and its LinkCheckSource as a report, once as plain text with
 * space-aligned columns and once as a self-contained HTML page. Both forms build the same row sets
 * as vectors of string cells: the head, the link figures, the channel table, the named channels
 * and the events. They differ only in layout: Aligned pads each column to its widest cell, and
 * HtmlTable wraps the cells in table markup, with a class for left-aligned columns. The HTML page
 * carries its own style and embeds the trace picture as base64 in a data URI.
 */
#include "link/LinkCheckReport.h"

#include "link/LinkCheck.h"
#include "link/LinkReport.h"
#include "link/NumberText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string Count(std::uint64_t count)
{
    return NumberText(static_cast<double>(count));
}

// An absent value shows as a dash, so every column keeps a cell.
std::string OrDash(const std::optional<int>& value)
{
    return value ? NumberText(*value) : "-";
}

std::string OrDash(const std::string& text)
{
    return text.empty() ? "-" : text;
}

Rows HeadRows(const LinkCheckResult& result, const LinkCheckSource& source)
{
    const std::string frames = Count(result.Link.Frames) + " frames, " + FormatsText(result) +
                               ", " + NumberText(result.ChannelsSent) + " channels sent";
    // A timed test leads with its length before the frame count; an input without timing has no
    // length to state.
    std::string test = result.Timed ? TenthsText(result.Seconds) + " s, " + frames : frames;
    if (source.Mode2)
        test += "; Mode 2: channels 1 and 3 exchanged";
    // Empty source fields show as dashes, so the head always has these six rows; the Note row is
    // added only when there is a note.
    Rows rows = {{"Verbanel", OrDash(source.Version)},
                 {"Date", OrDash(source.Date)},
                 {"Port", OrDash(source.Port)},
                 {"Device", OrDash(source.Device)},
                 {"Line settings", OrDash(source.Settings)},
                 {"Test", test}};
    if (!source.Note.empty())
        rows.push_back({"Note", source.Note});
    return rows;
}

Rows LinkRows(const LinkCheckResult& result)
{
    const LinkFigures& link = result.Link;
    const std::string untimed = "n/a: the input came all at once, with no timing";
    Rows rows;
    // Rates, intervals and dropouts depend on arrival times, so an input without timing gets the
    // same three rows with an explanation in place of figures.
    if (result.Timed) {
        rows.push_back({"frames a second", link.FramesPerSecond ? TenthsText(*link.FramesPerSecond)
                                                                : std::string("-")});
        // The 99th percentile falls back to 0 only if it is missing while a median exists.
        rows.push_back({"frame interval", link.IntervalMedianMs
                                              ? "median " + TenthsText(*link.IntervalMedianMs) +
                                                    " ms, 99th percentile " +
                                                    TenthsText(link.IntervalP99Ms.value_or(0)) +
                                                    " ms"
                                              : std::string("-")});
        rows.push_back({"dropouts", Count(link.Dropouts) + ", the longest gap " +
                                        TenthsText(link.LongestGapMs.value_or(0)) + " ms"});
    } else {
        rows.push_back({"frames a second", untimed});
        rows.push_back({"frame interval", untimed});
        rows.push_back({"dropouts", untimed});
    }
    // These counts need no timing and appear for every test.
    rows.push_back({"stray bytes", Count(link.StrayBytes)});
    rows.push_back({"glitches", ChannelCountsText(link.Glitches)});
    rows.push_back({"absent frames", ChannelCountsText(link.AbsentFrames)});
    rows.push_back({"damaged frames", Count(link.DamagedFrames)});
    return rows;
}

// When each thing happened, from the test's start (for an input without timing, counted at the
// interface's frame period): "0:20.3  glitch on channel 2: 187 for one frame".
Rows EventRows(const LinkCheckResult& result)
{
    Rows rows;
    for (const LinkCheckEvent& event : result.Events)
        rows.push_back({TestTimeText(event.Seconds), event.What});
    // Events beyond those kept are summed in one row with an empty time cell.
    if (result.MoreEvents > 0)
        rows.push_back({"", "and " + Count(result.MoreEvents) + " more"});
    return rows;
}

Rows ChannelRows(const LinkCheckResult& result)
{
    Rows rows = {{"Channel", "Lowest", "Highest", "Rest", "Travel", "% of range", "Glitches",
                  "Absent frames", "Jitter at rest"}};
    for (const ChannelCheck& channel : result.Channels) {
        // A channel with no frames has no figures, but it keeps a row of dashes, so the table
        // lists every entry of result.Channels.
        if (channel.Frames == 0) {
            rows.push_back({NumberText(channel.Channel), "-", "-", "-", "-", "-", "-", "-", "-"});
            continue;
        }
        // The percentage of range is rounded: a travel of 200 over a range of 254 is 78.7, shown
        // as 79.
        rows.push_back({NumberText(channel.Channel), OrDash(channel.Lowest),
                        OrDash(channel.Highest), OrDash(channel.Rest), NumberText(channel.Travel()),
                        NumberText(std::round(100.0 * channel.Travel() / channel.Range)),
                        Count(channel.Glitches), Count(channel.AbsentFrames),
                        OrDash(channel.RestJitter)});
    }
    return rows;
}

std::vector<int> Channels(const LinkCheckResult& result, ChannelCheck::Movement movement)
{
    std::vector<int> channels;
    for (const ChannelCheck& channel : result.Channels) {
        if (channel.Moved == movement)
            channels.push_back(channel.Channel);
    }
    return channels;
}

// The channels named by what they did: never moved, short travel, not sent, not at rest.
Rows NamedRows(const LinkCheckResult& result)
{
    std::vector<int> moving;
    for (const ChannelCheck& channel : result.Channels) {
        // Jitter strictly above 3 % of the range counts as not at rest: with a range of 254 the
        // limit is 7.62, so a jitter of 8 is listed and 7 is not.
        if (channel.RestJitter && *channel.RestJitter > LinkCheck::RestShare * result.Range)
            moving.push_back(channel.Channel);
    }
    // An empty list reads "none" rather than the bare "channels " that ChannelListText would give.
    const auto list = [](const std::vector<int>& channels) {
        return channels.empty() ? std::string("none") : ChannelListText(channels);
    };
    return {{"Never moved", list(Channels(result, ChannelCheck::Movement::NeverMoved))},
            {"Short travel", list(Channels(result, ChannelCheck::Movement::Short))},
            {"Not sent", list(Channels(result, ChannelCheck::Movement::NotSent))},
            {"Not at rest in the last " + NumberText(LinkCheck::RestSpan.count()) + " s",
             list(moving)}};
}

std::string ChannelsHeading(const LinkCheckResult& result)
{
    return "The channels (values 0 to " + NumberText(result.Range) + "; rest and jitter over the " +
           "last " + NumberText(LinkCheck::RestSpan.count()) + " s; glitches left out)";
}

// Each column as wide as its widest cell; the first `left` columns to the left, the rest, figures,
// to the right.
std::string Aligned(const Rows& rows, std::size_t left, std::string_view indent)
{
    // Rows may differ in length, so the width list grows to match the longest row.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line(indent);
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Padding fills a cell out to its column's width; since each width is the column's
            // maximum, the subtraction never goes below zero.
            const std::string padding(widths[c] - row[c].size(), ' ');
            if (c > 0)
                line += "  ";
            // A left column pads after its text, except in a row's last cell, so lines end with no
            // trailing spaces; a right column pads before its text, so figures line up on their
            // last digit.
            line += c < left ? row[c] + (c + 1 < row.size() ? padding : "") : padding + row[c];
        }
        text += line + '\n';
    }
    return text;
}

// Replaces the four characters that would break element text or a double-quoted attribute value;
// it is used for cells, headings, the title and the image's alt text.
std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Standard base64: each 3 bytes become 4 digits of 6 bits each. A short last group is zero-filled,
// and with n bytes in it only n + 1 digits carry data while the rest are '='. One byte gives two
// digits and "==".
std::string Base64(std::string_view bytes)
{
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            text += j <= n ? Digits[group >> (18 - 6 * j) & 63] : '=';
    }
    return text;
}

// Rows as an HTML table: with `headed` the first row heads the columns, else the first column
// heads the rows. The first `left` columns go left, the rest, figures, right.
std::string HtmlTable(const Rows& rows, bool headed, std::size_t left)
{
    std::string html = "<table>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        html += "<tr>";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const char* cell = (headed && r == 0) || (!headed && c == 0) ? "th" : "td";
            // Left columns get class l, which the page style aligns left; all other cells default
            // to right alignment.
            html += std::string("<") + cell + (c < left ? " class=\"l\"" : "") + ">" +
                    Escaped(rows[r][c]) + "</" + cell + ">";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

constexpr const char* EventsHeading = "When, from the test's start";

// The style is inline, so the page needs no outside file; .healthy and .problems colour the
// verdict, and .l marks left-aligned cells.
constexpr const char* Style = "body{font-family:sans-serif;max-width:62em;margin:1em auto;"
                              "padding:0 1em;color:#111;background:#fff}"
                              "table{border-collapse:collapse;margin:.5em 0}"
                              "th,td{padding:.15em .6em;text-align:right;"
                              "border-bottom:1px solid #ddd;font-variant-numeric:tabular-nums}"
                              ".l{text-align:left}"
                              ".healthy{color:#060}.problems{color:#a00}"
                              "img{max-width:100%;border:1px solid #ccc}";

} // namespace

std::string TracePictureText(const LinkCheckResult& result)
{
    return "The channels over the test's " + TenthsText(result.Seconds) +
           " s, one lane per channel, channel 1 at the top, low values at the bottom of a lane: a "
           "glitch is marked red, a frame without the channel orange, an absent channel grey, a "
           "dropout shaded across all lanes.";
}

std::string LinkCheckText(const LinkCheckResult& result, const LinkCheckSource& source)
{
    // The text report runs in this order: the verdict, the head, the numbered problems in their
    // stored order, the link, the channel table, the named channels and, if there are any, the
    // events.
    std::string text = "Verbanel link test: " + LinkCheckVerdict(result) + "\n";
    text += Aligned(HeadRows(result, source), 2, "  ");
    if (!result.Problems.empty()) {
        text += "\nProblems, worst first:\n";
        for (std::size_t i = 0; i < result.Problems.size(); ++i)
            text +=
                "  " + NumberText(static_cast<double>(i + 1)) + ". " + result.Problems[i] + '\n';
    }
    text += "\nThe link\n" + Aligned(LinkRows(result), 2, "  ");
    // The channel table passes 0 for left, so even the channel number is right-aligned; the named
    // rows follow under the same heading.
    text += "\n" + ChannelsHeading(result) + "\n" + Aligned(ChannelRows(result), 0, "  ");
    text += Aligned(NamedRows(result), 2, "  ");
    if (!result.Events.empty())
        text += "\n" + std::string(EventsHeading) + "\n" + Aligned(EventRows(result), 2, "  ");
    return text;
}

std::string LinkCheckHtml(const LinkCheckResult& result, const LinkCheckSource& source,
                          std::string_view png)
{
    // The verdict is escaped once and shown in both the title and the page heading.
    const std::string verdict = Escaped(LinkCheckVerdict(result));
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Verbanel link test: " +
                       verdict + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n";
    // The span's class colours the verdict green when there are no problems and red otherwise.
    html += "<h1>Verbanel link test: <span class=\"" +
            std::string(result.Problems.empty() ? "healthy" : "problems") + "\">" + verdict +
            "</span></h1>\n";
    if (!result.Problems.empty()) {
        html += "<h2>Problems, worst first</h2>\n<ol>\n";
        for (const std::string& problem : result.Problems)
            html += "<li>" + Escaped(problem) + "</li>\n";
        html += "</ol>\n";
    }
    html += HtmlTable(HeadRows(result, source), false, 2);
    html += "<h2>The link</h2>\n" + HtmlTable(LinkRows(result), false, 2);
    html += "<h2>" + Escaped(ChannelsHeading(result)) + "</h2>\n" +
            HtmlTable(ChannelRows(result), true, 0) + HtmlTable(NamedRows(result), false, 2);
    if (!result.Events.empty())
        html += "<h2>" + std::string(EventsHeading) + "</h2>\n" +
                HtmlTable(EventRows(result), false, 2);
    // An empty PNG leaves out the trace section entirely; otherwise its bytes go into a data URI,
    // so the page stays a single file.
    if (!png.empty()) {
        const std::string about = Escaped(TracePictureText(result));
        html += "<h2>The trace</h2>\n<figure>\n<img src=\"data:image/png;base64," + Base64(png) +
                "\" alt=\"" + about + "\">\n<figcaption>" + about + "</figcaption>\n</figure>\n";
    }
    return html + "</body>\n</html>\n";
}
