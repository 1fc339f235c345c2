#include "Line.h"

#include "Twips.h"

#include <QPainter>

Line::Line(QWidget* parent, const QString& name, double x1, double x2, double y, int widthPixels)
    : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int left = Twips::ToPixels(x1);
    setGeometry(left, Twips::ToPixels(y), Twips::ToPixels(x2) - left + 1, widthPixels);
}

void Line::SetColor(const QColor& color)
{
    m_color = color;
    update();
}

void Line::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
}
