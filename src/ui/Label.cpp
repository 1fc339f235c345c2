#include "ui/Label.h"

#include "ui/GraphicsSurface.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QPainter>
#include <qdrawutil.h>

#include <QHash>

#include <cmath>

namespace {

// A caption laid out for a font, once: the table shows the same few hundred numbers over and
// over, and laying one out (shaping its text) costs more than all the rest of its paint.
QStaticText LaidOut(const QString& text, const QFont& font, const QString& fontKey)
{
    static QHash<QString, QHash<QString, QStaticText>> cache; // font -> caption -> layout
    QHash<QString, QStaticText>& forFont = cache[fontKey];
    const auto found = forFont.constFind(text);
    if (found != forFont.constEnd())
        return *found;
    // Captions of other kinds (a status line) come and go: the cache stays small.
    if (forFont.size() >= 1024)
        forFont.clear();
    QStaticText layout(text);
    layout.setTextFormat(Qt::PlainText);
    layout.prepare(QTransform(), font);
    forFont.insert(text, layout);
    return layout;
}

} // namespace

Label::Label(GraphicsSurface* surface, const QString& name, const QString& caption, double left,
             double top, double width, double height)
    : GraphicalControl(surface, name), m_caption(caption)
{
    SetGeometry(Twips::ToRect(left, top, width, height));
}

void Label::SetCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    CaptionChanged();
}

void Label::SetCaption(std::string_view caption)
{
    const auto size = static_cast<qsizetype>(caption.size());
    if (m_caption == QLatin1StringView(caption.data(), size))
        return;
    m_caption.resize(size);
    QChar* out = m_caption.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(caption[static_cast<std::size_t>(i)]);
    CaptionChanged();
}

void Label::CaptionChanged()
{
    m_layoutValid = false;
    Repaint();
    if (QAccessible::isActive())
        Surface()->AnnounceNameChange(this);
}

void Label::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    Repaint();
}

void Label::SetBorder(Border border)
{
    m_border = border;
    Repaint();
}

void Label::SetTextColor(const QColor& color)
{
    m_textColor = color;
    Repaint();
}

void Label::SetOpaque(bool opaque)
{
    m_opaque = opaque;
    Repaint();
}

void Label::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    Repaint();
}

void Label::Paint(QPainter& painter) const
{
    const QPalette& pal = Surface()->palette();
    QRect inner = Geometry();
    if (m_opaque)
        painter.fillRect(inner, pal.color(QPalette::Window));
    switch (m_border) {
    case Border::None:
        break;
    case Border::FlatSingle: {
        // Four fills rather than a stroked rectangle: this is drawn for most labels every frame.
        const QColor line = pal.color(QPalette::WindowText);
        painter.fillRect(inner.left(), inner.top(), inner.width(), 1, line);
        painter.fillRect(inner.left(), inner.bottom(), inner.width(), 1, line);
        painter.fillRect(inner.left(), inner.top(), 1, inner.height(), line);
        painter.fillRect(inner.right(), inner.top(), 1, inner.height(), line);
        inner.adjust(1, 1, -1, -1);
        break;
    }
    case Border::SunkenSingle:
        qDrawWinPanel(&painter, inner, pal, true);
        inner.adjust(2, 2, -2, -2);
        break;
    }
    painter.setPen(m_textColor.isValid() ? m_textColor : pal.color(QPalette::WindowText));
    painter.setFont(Font());
    const QRect area = inner.adjusted(1, 0, -1, 0);
    if (m_wordWrap) {
        painter.drawText(area, static_cast<int>(m_alignment) | Qt::AlignTop | Qt::TextWordWrap,
                         m_caption);
        return;
    }
    if (!m_layoutValid) {
        if (m_fontKey.isEmpty())
            m_fontKey = Font().key();
        m_layout = LaidOut(m_caption, Font(), m_fontKey);
        m_layoutValid = true;
    }
    const qreal width = m_layout.size().width();
    qreal x = area.left();
    if (m_alignment & Qt::AlignHCenter)
        x = area.left() + (area.width() - width) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = area.right() + 1 - width;
    const QPointF at(std::round(x), area.top());
    if (width <= area.width() + 2) {
        painter.drawStaticText(at, m_layout);
        return;
    }
    // A caption wider than its label is cut at the label's edges, as a control's would be;
    // clipping costs, so only then.
    painter.save();
    painter.setClipRect(Geometry(), Qt::IntersectClip);
    painter.drawStaticText(at, m_layout);
    painter.restore();
}
