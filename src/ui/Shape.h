#pragma once

#include "ui/GraphicalControl.h"

#include <QColor>
#include <QRectF>

// A rectangle or circle placed in twips. Left and Top take fractional twips, and the shape is
// drawn at its exact place.
class Shape : public GraphicalControl
{
    Q_OBJECT

public:
    enum class Kind
    {
        Rectangle, // outline only
        Circle,    // filled, as wide as the rectangle and centred in it
    };

    Shape(GraphicsSurface* surface, const QString& name, Kind kind, double left, double top,
          double width, double height);

    float Left() const { return m_left; }
    float Top() const { return m_top; }
    void SetLeft(float twips);
    void SetTop(float twips);

    // Outline colour; a circle is filled with it too. The palette's text colour when unset.
    void SetColor(const QColor& color);

    // Where the outline lies, in the surface's logical pixels.
    QRectF DrawnRect() const;

    void Paint(QPainter& painter) const override;

private:
    void Place();

    Kind m_kind;
    float m_left;
    float m_top;
    double m_width;
    double m_height;
    QColor m_color;
};
