#pragma once

#include <QColor>
#include <QWidget>

// A horizontal line from x1 to x2 at y, in twips, clipped to its window like any control.
class Line : public QWidget
{
    Q_OBJECT

public:
    Line(QWidget* parent, const QString& name, double x1, double x2, double y, int widthPixels = 1);

    // The palette's text colour when unset.
    void SetColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
