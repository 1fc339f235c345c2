#pragma once

#include <QLabel>

// A label whose text wraps to the width it is given and whose least height is what the text takes
// at that width. It tells the layouts above it of no height-for-width: a scroll area would take
// that for its content's least height, worked out from every item's preferred height, and scroll a
// window that has room.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return false; }
    // Sets the text and the least height it needs at the label's width.
    void SetText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitHeight();
};
