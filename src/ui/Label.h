#pragma once

#include "ui/GraphicalControl.h"

#include <QColor>
#include <QStaticText>
#include <QString>

#include <string_view>

// A label as the windows use it: a caption, visibility, alignment, border, font and colours,
// placed in twips. A caption write that leaves the text as it was costs a comparison; one that
// changes it repaints this label's rectangle only.
class Label : public GraphicalControl
{
    Q_OBJECT

public:
    enum class Border
    {
        None,
        FlatSingle,   // a one-pixel line in the text colour
        SunkenSingle, // a sunken three-dimensional frame
    };

    Label(GraphicsSurface* surface, const QString& name, const QString& caption, double left,
          double top, double width, double height);

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // The per-frame path: Latin-1 text, no allocation unless the caption grows.
    void SetCaption(std::string_view caption);

    void SetAlignment(Qt::Alignment alignment);
    void SetBorder(Border border);
    void SetTextColor(const QColor& color);
    void SetOpaque(bool opaque);
    void SetWordWrap(bool wrap);

    // Assistive technology reads what the label shows at the moment.
    QString AccessibleName() const override { return m_caption; }
    QAccessible::Role AccessibleRole() const override { return QAccessible::StaticText; }

    void Paint(QPainter& painter) const override;

protected:
    void FontChanged() override
    {
        m_layoutValid = false;
        m_fontKey.clear();
    }

private:
    void CaptionChanged();

    QString m_caption;
    // The caption laid out once per change rather than at every paint.
    mutable QStaticText m_layout;
    mutable bool m_layoutValid = false;
    mutable QString m_fontKey; // the font's, for the layouts shared by labels of that font
    Qt::Alignment m_alignment = Qt::AlignLeft;
    Border m_border = Border::None;
    QColor m_textColor; // the palette's when invalid
    bool m_opaque = false;
    bool m_wordWrap = false;
};
