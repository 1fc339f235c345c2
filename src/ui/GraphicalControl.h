#pragma once

#include <QAccessible>
#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class GraphicsSurface;
class QPainter;

// A control without a window of its own (a label, a shape, a line), drawn by its form's surface
// beneath the windowed controls. Changing one repaints only its own rectangle, and all changes
// of a pass of the event loop are painted together.
class GraphicalControl : public QObject
{
    Q_OBJECT

public:
    GraphicalControl(GraphicsSurface* surface, const QString& name);

    // Visible as the program sees it: not hidden, whether or not the window is shown yet.
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);

    // The area it paints, in the surface's logical pixels.
    const QRect& Geometry() const { return m_geometry; }

    const QFont& Font() const { return m_font; }
    void SetFont(const QFont& font);

    // Shown when the pointer rests on the control; empty for none.
    QString ToolTip() const { return m_toolTipSource ? m_toolTipSource() : m_toolTip; }
    void SetToolTip(const QString& toolTip) { m_toolTip = toolTip; }
    // A tooltip worked out when it shows, and again every second while it shows: for figures
    // that change. It takes the place of the fixed one.
    using ToolTipSource = std::function<QString()>;
    void SetToolTipSource(ToolTipSource source) { m_toolTipSource = std::move(source); }
    bool LiveToolTip() const { return static_cast<bool>(m_toolTipSource); }

    // For assistive technology: what the control is called and what it is for.
    virtual QString AccessibleName() const { return m_accessibleName; }
    void SetAccessibleName(const QString& name) { m_accessibleName = name; }
    const QString& AccessibleDescription() const { return m_accessibleDescription; }
    void SetAccessibleDescription(const QString& description)
    {
        m_accessibleDescription = description;
    }

    virtual QAccessible::Role AccessibleRole() const { return QAccessible::Graphic; }

    GraphicsSurface* Surface() const { return m_surface; }

    virtual void Paint(QPainter& painter) const = 0;

protected:
    void SetGeometry(const QRect& geometry);
    // Repaints the control's area at the next paint pass.
    void Repaint();
    virtual void FontChanged() {}

private:
    GraphicsSurface* m_surface;
    QRect m_geometry;
    QFont m_font;
    QString m_toolTip;
    ToolTipSource m_toolTipSource;
    QString m_accessibleName;
    QString m_accessibleDescription;
    bool m_visible = true;
};
