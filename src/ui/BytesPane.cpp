#include "ui/BytesPane.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace {

// It keeps this many lines: a few seconds of an interface's frames more than shown.
constexpr int LinesKept = 2000;

} // namespace

BytesPane::BytesPane(const LinkBytes& bytes, const LinkTrace& trace)
    : m_bytes(bytes), m_trace(trace)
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
    static const char* const words[] = {"frame  ", "stray  ", "waiting"};
    QString hex;
    for (const std::uint8_t byte : line.Bytes)
        hex += QStringLiteral(" %1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return QDateTime::fromMSecsSinceEpoch(m_trace.WallMsAt(line.At))
               .toString(QStringLiteral("HH:mm:ss.zzz")) +
           QStringLiteral("  ") + QLatin1String(words[static_cast<int>(line.What)]) + hex;
}

void BytesPane::AppendNew(const QColor& stray)
{
    const std::vector<LinkBytes::Line> lines = m_bytes.Lines(m_shownUntil, LinesKept, false);
    if (lines.empty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const LinkBytes::Line& line : lines) {
        QTextCharFormat format;
        if (line.What != LinkBytes::Line::Kind::Frame)
            format.setForeground(stray);
        if (!document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(LineText(line), format);
        m_lineTimes.push_back(line.At);
    }
    cursor.endEditBlock();
    const auto kept = static_cast<std::size_t>(document()->blockCount());
    if (m_lineTimes.size() > kept)
        m_lineTimes.erase(m_lineTimes.begin(),
                          m_lineTimes.end() - static_cast<std::ptrdiff_t>(kept));
    m_shownUntil = lines.back().Offset + lines.back().Bytes.size();
    // The newest line in view, its time at the left.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    horizontalScrollBar()->setValue(0);
}

void BytesPane::AppendPending()
{
    const std::vector<LinkBytes::Line> waiting = m_bytes.Lines(m_bytes.JudgedEnd(), 1, true);
    if (!waiting.empty() && waiting.back().What == LinkBytes::Line::Kind::Pending)
        appendPlainText(LineText(waiting.back()));
}

void BytesPane::Forget()
{
    clear();
    m_lineTimes.clear();
    m_shownUntil = 0;
}

void BytesPane::ShowLineAt(LinkTrace::TimePoint at)
{
    if (m_lineTimes.empty())
        return;
    const auto after = std::upper_bound(m_lineTimes.begin(), m_lineTimes.end(), at);
    const int line = static_cast<int>(
        std::max<std::ptrdiff_t>(0, std::distance(m_lineTimes.begin(), after) - 1));
    QTextCursor cursor(document()->findBlockByNumber(line));
    cursor.select(QTextCursor::LineUnderCursor);
    setTextCursor(cursor);
    ensureCursorVisible();
}
