#include "Shape.h"

#include "Twips.h"

#include <QPainter>
#include <cmath>

namespace {

// Room around the drawn shape, so that a place between pixels is never clipped.
constexpr int Margin = 1;

} // namespace

Shape::Shape(QWidget* parent, const QString& name, Kind kind, double left, double top, double width,
             double height)
    : QWidget(parent), m_kind(kind), m_left(static_cast<float>(left)), m_top(static_cast<float>(top)),
      m_width(width), m_height(height)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Place();
}

void Shape::SetLeft(float twips)
{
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
    update();
}

QRectF Shape::DrawnRect() const
{
    const QRectF box = Twips::ToRectF(m_left, m_top, m_width, m_height);
    if (m_kind == Kind::Rectangle)
        return box;
    const double diameter = std::min(box.width(), box.height());
    return QRectF(box.center().x() - diameter / 2, box.center().y() - diameter / 2, diameter, diameter);
}

void Shape::Place()
{
    const QRectF drawn = DrawnRect();
    const QRect area(static_cast<int>(std::floor(drawn.left())) - Margin,
                     static_cast<int>(std::floor(drawn.top())) - Margin,
                     static_cast<int>(std::ceil(drawn.width())) + 2 * Margin + 1,
                     static_cast<int>(std::ceil(drawn.height())) + 2 * Margin + 1);
    if (area != geometry())
        setGeometry(area);
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const QRectF drawn = DrawnRect().translated(-pos());
    if (m_kind == Kind::Rectangle) {
        // A one-pixel outline inside the rectangle, on whole pixels so that it stays crisp.
        painter.setPen(QPen(color, 0));
        painter.drawRect(QRectF(std::round(drawn.left()), std::round(drawn.top()),
                                std::round(drawn.width()) - 1, std::round(drawn.height()) - 1));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(drawn);
}
