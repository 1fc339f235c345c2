#pragma once

#include <QColor>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <string_view>

// A label as the windows use it: a caption, visibility, alignment, border, font and colours,
// placed in twips. It paints itself, so that a caption write that leaves the text as it was costs
// a comparison, and one that changes it schedules a repaint of this label only.
class Label : public QWidget
{
    Q_OBJECT

public:
    enum class Border
    {
        None,
        FlatSingle,   // a one-pixel line in the text colour
        SunkenSingle, // a sunken three-dimensional frame
    };

    Label(QWidget* parent, const QString& name, const QString& caption, double left, double top,
          double width, double height);

    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    // The per-frame path: Latin-1 text, no allocation unless the caption grows.
    void SetCaption(std::string_view caption);

    // Visible as the program sees it: not hidden, whether or not the window is shown yet.
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool visible) { setVisible(visible); }

    void SetAlignment(Qt::Alignment alignment);
    void SetBorder(Border border);
    void SetTextColor(const QColor& color);
    void SetOpaque(bool opaque);
    void SetWordWrap(bool wrap);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CaptionChanged();

    QString m_caption;
    // The caption laid out once per change rather than at every paint: the table repaints with
    // every frame, and text layout is most of a label's paint.
    QStaticText m_layout;
    bool m_layoutValid = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    Border m_border = Border::None;
    QColor m_textColor; // the palette's when invalid
    bool m_opaque = false;
    bool m_wordWrap = false;
};
