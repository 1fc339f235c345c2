/*
 * Holds the label's least height at what its wrapped text needs at the current width, refitting on
 * each text change and resize.
 */
#include "ui/WrappedLabel.h"

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrappedLabel::SetText(const QString& text)
{
    setText(text);
    FitHeight();
}

void WrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    FitHeight();
}

void WrappedLabel::FitHeight()
{
    const int height = heightForWidth(width());
    // An unchanged height is not set again.
    if (height > 0 && height != minimumHeight())
        setMinimumHeight(height);
}
