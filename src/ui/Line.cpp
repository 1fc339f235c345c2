/*
 * Fills a horizontal strip on a graphics surface, placed from twips, in its own colour or the
 * palette's text colour.
 */
#include "ui/Line.h"

#include "ui/GraphicsSurface.h"
#include "ui/Twips.h"

#include <QPainter>

Line::Line(GraphicsSurface* surface, const QString& name, double x1, double x2, double y,
           int widthPixels)
    : GraphicalControl(surface, name)
{
    const int left = Twips::ToPixels(x1);
    // Both ends count: 10 px to 14 px gives 5 px.
    SetGeometry(QRect(left, Twips::ToPixels(y), Twips::ToPixels(x2) - left + 1, widthPixels));
}

void Line::SetColor(const QColor& color)
{
    m_color = color;
    Repaint();
}

void Line::Paint(QPainter& painter) const
{
    painter.fillRect(
        Geometry(), m_color.isValid() ? m_color : Surface()->palette().color(QPalette::WindowText));
}
