/*
 * Places and paints a rectangle outline or a filled circle on a graphics surface from a position
 * and size in twips. Every change of place goes through Place, which works out the drawn rectangle
 * with DrawnRect, sets the control's geometry to the whole pixels covering it, and asks for a
 * repaint. Paint then draws from the same DrawnRect, so geometry and drawing always agree.
 */
#include "ui/Shape.h"

#include "ui/GraphicsSurface.h"
#include "ui/Twips.h"

#include <QPainter>
#include <cmath>

Shape::Shape(GraphicsSurface* surface, const QString& name, Kind kind, double left, double top,
             double width, double height)
    : GraphicalControl(surface, name), m_kind(kind), m_left(static_cast<float>(left)),
      m_top(static_cast<float>(top)), m_width(width), m_height(height)
{
    Place();
}

void Shape::SetLeft(float twips)
{
    // Equal twips return early, so setting the same place costs no geometry change or repaint.
    if (twips == m_left)
        return;
    m_left = twips;
    Place();
}

void Shape::SetTop(float twips)
{
    if (twips == m_top)
        return;
    m_top = twips;
    Place();
}

void Shape::SetColor(const QColor& color)
{
    m_color = color;
    Repaint();
}

QRectF Shape::DrawnRect() const
{
    const QRectF box = Twips::ToRectF(m_left, m_top, m_width, m_height);
    if (m_kind == Kind::Rectangle)
        return box;
    // A circle takes the shorter side as its diameter and is centred in the box: a 100 by 60 box
    // at (0, 0) gives a 60 by 60 circle at (20, 0).
    const double diameter = std::min(box.width(), box.height());
    return QRectF(box.center().x() - diameter / 2, box.center().y() - diameter / 2, diameter,
                  diameter);
}

void Shape::Place()
{
    // Whole pixels around the exact place, with one to spare for anti-aliased edges.
    const QRectF drawn = DrawnRect();
    // For drawn edges at 10.3 and 20.6 the geometry spans 9 to 22; QRect's corner points are
    // inclusive, so that is 14 pixels wide.
    const int left = static_cast<int>(std::floor(drawn.left())) - 1;
    const int top = static_cast<int>(std::floor(drawn.top())) - 1;
    const int right = static_cast<int>(std::ceil(drawn.right())) + 1;
    const int bottom = static_cast<int>(std::ceil(drawn.bottom())) + 1;
    SetGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
    Repaint();
}

void Shape::Paint(QPainter& painter) const
{
    const QColor color =
        m_color.isValid() ? m_color : Surface()->palette().color(QPalette::WindowText);
    const QRectF drawn = DrawnRect();
    if (m_kind == Kind::Rectangle) {
        // A one-pixel outline inside the rectangle, on whole pixels so that it stays crisp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Pen width 0 is a cosmetic one-pixel line; the width and height less one keep its right
        // and bottom edges inside the rounded rectangle.
        painter.setPen(QPen(color, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(std::round(drawn.left()), std::round(drawn.top()),
                                std::round(drawn.width()) - 1, std::round(drawn.height()) - 1));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(drawn);
    // Antialiasing is left off again, as the rectangle branch sets it.
    painter.setRenderHint(QPainter::Antialiasing, false);
}
