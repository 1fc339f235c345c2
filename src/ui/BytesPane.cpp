#include "ui/BytesPane.h"

#include "link/GlitchWatch.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <chrono>

namespace {

// It keeps this many lines: a few seconds of an interface's frames more than shown.
constexpr int LinesKept = 2000;
// A line: "HH:mm:ss.zzz", two spaces, a word of seven letters, then " XX" a byte.
constexpr int FirstByteColumn = 12 + 2 + 7 + 1;
constexpr int ByteColumns = 3;
// The whole frames on each side of a glitch that its judge looked at.
constexpr int Neighbours = 2;
// How long the frames after one take to tell whether it was damaged, at an interface's rate.
constexpr auto SettleTime = std::chrono::milliseconds(150);
static_assert(SettleTime > GlitchWatch::FramesToSettle * std::chrono::microseconds(22500));

using Kind = LinkBytes::Line::Kind;

bool IsFrame(Kind kind)
{
    return kind == Kind::Frame || kind == Kind::Damaged;
}

QColor Mix(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

QTextEdit::ExtraSelection WholeLine(const QTextBlock& block, const QColor& background)
{
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(block);
    selection.format.setBackground(background);
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    return selection;
}

} // namespace

BytesPane::BytesPane(const LinkBytes& bytes, const LinkTrace& trace)
    : m_live(bytes), m_source(&bytes), m_trace(trace)
{
    setObjectName(QStringLiteral("Bytes"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    setMaximumBlockCount(LinesKept);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAccessibleName(QStringLiteral("Bytes received, one frame a line, stray bytes marked stray"));
}

// Its time, what it is in a word, and its bytes in hex.
QString BytesPane::LineText(const LinkBytes::Line& line) const
{
    static const char* const words[] = {"frame  ", "stray  ", "waiting", "damaged"};
    QString hex;
    for (const std::uint8_t byte : line.Bytes)
        hex += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return QDateTime::fromMSecsSinceEpoch(m_trace.WallMsAt(line.At))
               .toString(QStringLiteral("HH:mm:ss.zzz")) +
           QStringLiteral("  ") + QLatin1String(words[static_cast<int>(line.What)]) + hex;
}

void BytesPane::AppendNew(const QColor& stray, LinkBytes::TimePoint now)
{
    std::vector<LinkBytes::Line> lines = m_source->Lines(m_shownUntil, LinesKept, false);
    if (m_source == &m_live) {
        // Lines of the last frames, which the frames after them may yet show damaged, come at a
        // later look.
        const auto settling = std::find_if(lines.begin(), lines.end(), [now](const auto& line) {
            return now - line.At < SettleTime;
        });
        lines.erase(settling, lines.end());
    }
    Append(lines, stray);
}

void BytesPane::Append(const std::vector<LinkBytes::Line>& lines, const QColor& stray)
{
    if (lines.empty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const LinkBytes::Line& line : lines) {
        QTextCharFormat format;
        if (line.What != Kind::Frame)
            format.setForeground(stray);
        if (!document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(LineText(line), format);
        m_lines.push_back({line.Offset, line.What, line.ChannelsAt, line.Bytes});
    }
    cursor.endEditBlock();
    const auto kept = static_cast<std::size_t>(document()->blockCount());
    if (m_lines.size() > kept)
        m_lines.erase(m_lines.begin(), m_lines.end() - static_cast<std::ptrdiff_t>(kept));
    m_shownUntil = lines.back().Offset + lines.back().Bytes.size();
    // The newest line in view, its time at the left.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
}

void BytesPane::Freeze(const LinkBytes* frozen, const QColor& stray)
{
    Forget();
    m_source = frozen ? frozen : &m_live;
    if (!frozen)
        return;
    Append(frozen->Lines(0, LinesKept, true), stray);
}

void BytesPane::Forget()
{
    clear();
    setExtraSelections({});
    m_lines.clear();
    m_shownUntil = 0;
    m_focusLine = -1;
}

int BytesPane::ChannelByte(const Focus& focus, int first) const
{
    const int channel = focus.Channel;
    // Mode 2 exchanges channels 1 and 3 after the bytes: the glitch's value tells which byte it
    // was.
    const int other = channel == 1 ? 3 : channel == 3 ? 1 : channel;
    for (const int candidate : {channel, other}) {
        for (int i = first; i < first + focus.GlitchFrames && i < std::ssize(m_lines); ++i) {
            const LineInfo& line = m_lines[static_cast<std::size_t>(i)];
            const std::size_t at = line.ChannelsAt + static_cast<std::size_t>(candidate) - 1;
            if (at < line.Bytes.size() && line.Bytes[at] == focus.Value)
                return static_cast<int>(at);
        }
    }
    return m_lines[static_cast<std::size_t>(first)].ChannelsAt + channel - 1;
}

bool BytesPane::ShowFrame(const Focus& focus, const QColor& glitchColor)
{
    const auto found = std::lower_bound(
        m_lines.begin(), m_lines.end(), focus.Offset,
        [](const LineInfo& line, std::uint64_t offset) { return line.Offset < offset; });
    if (found == m_lines.end() || found->Offset != focus.Offset || !IsFrame(found->What)) {
        ClearFocus();
        return false;
    }
    const int line = static_cast<int>(found - m_lines.begin());
    const QColor base = palette().color(QPalette::Base);
    const QColor highlight = palette().color(QPalette::Highlight);
    QList<QTextEdit::ExtraSelection> marks;
    if (focus.GlitchFrames > 0) {
        // The whole frames around the glitch's, as far as the judge looked each way.
        const auto markNeighbours = [&](int from, int step) {
            int marked = 0;
            for (int i = from; i >= 0 && i < std::ssize(m_lines) && marked < Neighbours;
                 i += step) {
                if (!IsFrame(m_lines[static_cast<std::size_t>(i)].What))
                    continue;
                marks << WholeLine(document()->findBlockByNumber(i), Mix(base, highlight, 0.25));
                ++marked;
            }
        };
        markNeighbours(line - 1, -1);
        markNeighbours(line + focus.GlitchFrames, 1);
        const int byte = ChannelByte(focus, line);
        for (int i = line; i < line + focus.GlitchFrames && i < std::ssize(m_lines); ++i) {
            const QTextBlock block = document()->findBlockByNumber(i);
            marks << WholeLine(block, Mix(base, highlight, 0.55));
            QTextEdit::ExtraSelection channel;
            channel.cursor = QTextCursor(block);
            channel.cursor.setPosition(block.position() + FirstByteColumn + byte * ByteColumns);
            channel.cursor.setPosition(channel.cursor.position() + 2, QTextCursor::KeepAnchor);
            channel.format.setBackground(glitchColor);
            channel.format.setForeground(base.lightness() < 128 ? Qt::black : Qt::white);
            channel.format.setFontWeight(QFont::Bold);
            marks << channel;
        }
    } else {
        marks << WholeLine(document()->findBlockByNumber(line), Mix(base, highlight, 0.55));
    }
    setExtraSelections(marks);
    m_focusLine = line;
    CentreFocus();
    return true;
}

// The caret on the frame's line, for the keyboard and a screen reader, and the line in view.
void BytesPane::CentreFocus()
{
    if (m_focusLine < 0)
        return;
    setTextCursor(QTextCursor(document()->findBlockByNumber(m_focusLine)));
    centerCursor();
    horizontalScrollBar()->setValue(0);
}

void BytesPane::ClearFocus()
{
    m_focusLine = -1;
    setExtraSelections({});
}

// A view chosen or sized after the frame was shown puts it in the middle of what it now shows.
void BytesPane::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    CentreFocus();
}

void BytesPane::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    CentreFocus();
}
