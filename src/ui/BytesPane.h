#pragma once

#include "link/LinkBytes.h"
#include "link/LinkTrace.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <vector>

// The Link monitor's Bytes view: the last bytes received in hex, one decoded frame a line with its
// clock time, the bytes of no frame marked "stray" in a word and a colour of their own. Live, it
// appends only what is new; frozen, it shows the bytes as they stood at the freeze, and marks the
// frame a moment is about (the frozen trace's cursor, an event's frame).
class BytesPane : public QPlainTextEdit
{
public:
    // The lines come from `bytes`; their clock times are the trace's.
    BytesPane(const LinkBytes& bytes, const LinkTrace& trace);

    // The lines judged since the last call, stray ones in `stray`, the newest in view. Frames
    // that came shortly before `now` wait until the frames after them could show them damaged.
    void AppendNew(const QColor& stray, LinkBytes::TimePoint now);
    // Frozen: the lines of `frozen`, a copy of the record taken at the freeze, the bytes not yet
    // judged as a last line. Thawed (null): nothing shown, the record's lines new again.
    void Freeze(const LinkBytes* frozen, const QColor& stray);

    // A frame to show, found by its sync byte's place in the stream: its line marked, the caret
    // on it and in view. A glitch's frames are marked with the two whole frames on each side that
    // judged them, and the glitch's channel's byte picked out in `glitchColor`.
    struct Focus
    {
        std::uint64_t Offset = 0;
        int GlitchFrames = 0; // from Offset on; none for a frame that is no glitch's
        int Channel = 0;      // 1 to 8
        int Value = 0;        // the glitch's value, which tells its byte where Mode 2 moved it
    };
    // False, and nothing marked, where the frame's line is not shown.
    bool ShowFrame(const Focus& focus, const QColor& glitchColor);
    void ClearFocus();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LineInfo
    {
        std::uint64_t Offset;
        LinkBytes::Line::Kind What;
        std::uint8_t ChannelsAt;
        std::vector<std::uint8_t> Bytes;
    };

    void Forget();
    void Append(const std::vector<LinkBytes::Line>& lines, const QColor& stray);
    QString LineText(const LinkBytes::Line& line) const;
    // The byte of a glitch's channel in its frames' lines: where Mode 2 may have put it.
    int ChannelByte(const Focus& focus, int first) const;
    // The line shown by ShowFrame in the middle of the view, as big as the view is now.
    void CentreFocus();

    const LinkBytes& m_live;
    const LinkBytes* m_source;
    const LinkTrace& m_trace;
    // Where the lines shown end in the stream, and what each is.
    std::uint64_t m_shownUntil = 0;
    std::vector<LineInfo> m_lines;
    // The line ShowFrame marked; none when -1.
    int m_focusLine = -1;
};
