/*
 * Keeps a windowless control's state and turns each visible change into an invalidation of its
 * rectangle on the owning surface, which batches and paints it.
 */
#include "ui/GraphicalControl.h"

#include "ui/GraphicsSurface.h"

GraphicalControl::GraphicalControl(GraphicsSurface* surface, const QString& name)
    : QObject(surface), m_surface(surface), m_font(surface->font())
{
    setObjectName(name);
    surface->Add(this);
}

void GraphicalControl::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Repaint();
}

void GraphicalControl::SetFont(const QFont& font)
{
    m_font = font;
    FontChanged();
    Repaint();
}

void GraphicalControl::SetGeometry(const QRect& geometry)
{
    if (geometry == m_geometry)
        return;
    // The old rectangle first, so the area the control leaves is repainted too.
    Repaint();
    m_geometry = geometry;
    Repaint();
}

void GraphicalControl::Repaint()
{
    if (!m_geometry.isEmpty())
        m_surface->Invalidate(m_geometry);
}
