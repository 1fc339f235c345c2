#pragma once

#include <QPushButton>

// A push button that always shows keyboard focus. Some styles (Fusion among them) draw a
// default button's outline alike with and without focus, so Tab would land on it unseen; this
// adds the style's own focus frame whenever the focus came by keyboard.
class CommandButton : public QPushButton
{
    Q_OBJECT

public:
    CommandButton(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
