#pragma once

#include "link/LinkBytes.h"
#include "link/LinkTrace.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <vector>

// The Link monitor's Bytes view: the last bytes received in hex, one decoded frame a line with its
// clock time, the bytes of no frame marked "stray" in a word and a colour of their own. It appends
// only what is new, and shows the line of a moment (the frozen trace's cursor).
class BytesPane : public QPlainTextEdit
{
public:
    // The lines come from `bytes`; their clock times are the trace's.
    BytesPane(const LinkBytes& bytes, const LinkTrace& trace);

    // The lines judged since the last call, stray ones in `stray`, the newest in view.
    void AppendNew(const QColor& stray);
    // The bytes not yet judged, as a last line.
    void AppendPending();
    // Afresh: nothing shown, everything new again.
    void Forget();
    // The line of the frame at `at` selected and in view.
    void ShowLineAt(LinkTrace::TimePoint at);

private:
    QString LineText(const LinkBytes::Line& line) const;

    const LinkBytes& m_bytes;
    const LinkTrace& m_trace;
    // Where the lines shown end in the stream, and their times.
    std::uint64_t m_shownUntil = 0;
    std::vector<LinkTrace::TimePoint> m_lineTimes;
};
