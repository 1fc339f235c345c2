#pragma once

#include "ui/GraphicalControl.h"

#include <QColor>

// A horizontal line from x1 to x2 at y, in twips, cut at its window's edges like any control.
class Line : public GraphicalControl
{
    Q_OBJECT

public:
    Line(GraphicsSurface* surface, const QString& name, double x1, double x2, double y,
         int widthPixels = 1);

    // The palette's text colour when unset.
    void SetColor(const QColor& color);

    QAccessible::Role AccessibleRole() const override { return QAccessible::Separator; }
    void Paint(QPainter& painter) const override;

private:
    QColor m_color;
};
