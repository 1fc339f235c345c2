/*
 * Paints a form's windowless controls on one widget, paced to the screen's refresh, and presents
 * them to assistive technology after the widget's own children. Controls register through Add and
 * report changes through Invalidate. Invalidate gathers rectangles into a pending region until
 * Flush asks Qt for one update. paintEvent then draws, in creation order, each visible control
 * that meets the dirty region. Name changes are timed through the pacer and a single-shot timer,
 * and a live tooltip is re-read each second while it shows.
 */
#include "ui/GraphicsSurface.h"

#include "ui/Desktop.h"
#include "ui/GraphicalControl.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// A graphical control to assistive technology: its name, description and place on screen.
class GraphicalAccessible : public QAccessibleObject
{
public:
    explicit GraphicalAccessible(GraphicalControl* control) : QAccessibleObject(control) {}

    GraphicalControl* Control() const { return static_cast<GraphicalControl*>(object()); }

    QAccessibleInterface* parent() const override
    {
        // The surface is the parent, so a reader walks from the form down to the control.
        return QAccessible::queryAccessibleInterface(Control()->Surface());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return Control()->AccessibleName();
        if (t == QAccessible::Description)
            return Control()->AccessibleDescription();
        return QString();
    }

    QAccessible::Role role() const override { return Control()->AccessibleRole(); }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Hidden by its own flag or because the surface itself is not shown.
        state.invisible = !Control()->Visible() || !Control()->Surface()->isVisible();
        return state;
    }

    QRect rect() const override
    {
        const QRect local = Control()->Geometry();
        // Geometry is in surface coordinates: only its corner is mapped to the screen, the size is
        // kept.
        return QRect(Control()->Surface()->mapToGlobal(local.topLeft()), local.size());
    }
};

// The surface to assistive technology: its windowed controls, then its graphical ones.
class SurfaceAccessible : public QAccessibleWidget
{
public:
    explicit SurfaceAccessible(GraphicsSurface* surface)
        : QAccessibleWidget(surface, QAccessible::Client)
    {
    }

    GraphicsSurface* Surface() const { return static_cast<GraphicsSurface*>(widget()); }

    int childCount() const override
    {
        // Windowed children come first, then graphical controls in creation order, the same layout
        // child() and indexOfChild() use.
        return QAccessibleWidget::childCount() + static_cast<int>(Surface()->Controls().size());
    }

    QAccessibleInterface* child(int index) const override
    {
        const int windowed = QAccessibleWidget::childCount();
        if (index < windowed)
            return QAccessibleWidget::child(index);
        // With 3 windowed children, index 4 gives the second graphical control; an index past the
        // list gives null.
        const auto graphical = static_cast<std::size_t>(index - windowed);
        if (graphical >= Surface()->Controls().size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(Surface()->Controls()[graphical]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto& controls = Surface()->Controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            // A graphical child's index is offset past the windowed children, the inverse of
            // child(); any other child falls back to the widget's own search.
            if (child && child->object() == controls[i])
                return QAccessibleWidget::childCount() + static_cast<int>(i);
        }
        return QAccessibleWidget::indexOfChild(child);
    }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object)
{
    // Qt tries each class name up the object's meta-object chain, so a Label reaches the
    // GraphicalControl case.
    if (className == QLatin1String("GraphicsSurface") && object && object->isWidgetType())
        return new SurfaceAccessible(static_cast<GraphicsSurface*>(object));
    if (className == QLatin1String("GraphicalControl") && object)
        return new GraphicalAccessible(static_cast<GraphicalControl*>(object));
    return nullptr;
}

} // namespace

GraphicsSurface::GraphicsSurface(QWidget* parent) : QWidget(parent)
{
    // Installed once per process, by whichever surface is built first.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // It fills its own background, so that a change repaints nothing behind it.
    setAutoFillBackground(true);
    // Precise, so the deferred flush lands close to the refresh period's end.
    m_latest.setSingleShot(true);
    m_latest.setTimerType(Qt::PreciseTimer);
    connect(&m_latest, &QTimer::timeout, this, &GraphicsSurface::Flush);
    m_sinceStart.start();
    m_announce.setSingleShot(true);
    connect(&m_announce, &QTimer::timeout, this, &GraphicsSurface::AnnounceWaiting);
    m_toolTipRefresh.setInterval(1000);
    connect(&m_toolTipRefresh, &QTimer::timeout, this, &GraphicsSurface::RefreshToolTip);
}

void GraphicsSurface::Add(GraphicalControl* control)
{
    m_controls.push_back(control);
}

void GraphicsSurface::Invalidate(const QRect& rect)
{
    // The rest of a frame's changes, made in the same pass of the event loop as its first.
    if (m_paintAsked) {
        update(rect);
        return;
    }
    m_pending += rect;
    if (m_latest.isActive())
        return;
    const qint64 period = RefreshPeriodNs();
    // No paint yet counts as a whole period gone, so the first change paints at once.
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.nsecsElapsed() : period;
    if (since >= period) {
        Flush();
        return;
    }
    // Rounded up to whole milliseconds so the flush never comes early: a period of 16666666 ns
    // with 10000000 ns gone leaves 6666666 ns, a 7 ms timer.
    m_latest.start(static_cast<int>((period - since + 999999) / 1000000));
}

void GraphicsSurface::AnnounceNameChange(GraphicalControl* control)
{
    // The pacer decides whether this control may be told now; if not and no timer waits,
    // AnnounceWaiting arms one for it.
    if (m_announced.Changed(control, m_sinceStart.elapsed())) {
        QAccessibleEvent event(control, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    } else if (!m_announce.isActive()) {
        AnnounceWaiting();
    }
}

void GraphicsSurface::AnnounceWaiting()
{
    const qint64 now = m_sinceStart.elapsed();
    // Each control whose wait is over is told with the name it has now; the pacer holds them
    // untyped.
    for (const void* waiting : m_announced.Due(now)) {
        auto* control = static_cast<GraphicalControl*>(const_cast<void*>(waiting));
        QAccessibleEvent event(control, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    // Rearmed for the earliest still waiting; a due time already past gives a zero delay.
    if (const std::optional<qint64> next = m_announced.NextDue())
        m_announce.start(static_cast<int>(std::max<qint64>(0, *next - now)));
}

qint64 GraphicsSurface::RefreshPeriodNs() const
{
    return static_cast<qint64>(1e9 / Desktop::RefreshHz(this));
}

void GraphicsSurface::Flush()
{
    m_latest.stop();
    // Changes made while hidden stay pending until a later Invalidate flushes them while shown.
    if (m_pending.isEmpty() || !isVisible())
        return;
    // From here until paintEvent, further changes go straight to update() and join this paint.
    m_paintAsked = true;
    update(m_pending);
    m_pending = QRegion();
}

bool GraphicsSurface::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The topmost visible graphical control under the pointer that has a tooltip shows it.
    const auto* help = static_cast<QHelpEvent*>(event);
    // A new tooltip request ends the refresh of any earlier live one.
    m_toolTipRefresh.stop();
    // Backwards because later controls paint on top of earlier ones.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        const GraphicalControl* control = *it;
        if (!control->Visible() || !control->Geometry().contains(help->pos()))
            continue;
        const QString text = control->ToolTip();
        if (text.isEmpty())
            continue;
        // Giving the geometry makes Qt hide the tip once the pointer leaves the control.
        QToolTip::showText(help->globalPos(), text, this, control->Geometry());
        if (control->LiveToolTip()) {
            m_toolTipControl = control;
            m_toolTipAt = help->globalPos();
            m_toolTipRefresh.start();
        }
        return true;
    }
    // No control here has a tip: any tip showing is hidden and the event is kept from QWidget.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void GraphicsSurface::RefreshToolTip()
{
    const QString text = m_toolTipControl ? m_toolTipControl->ToolTip() : QString();
    // The refresh ends once the tip has gone or its text turns empty.
    if (!QToolTip::isVisible() || text.isEmpty()) {
        m_toolTipRefresh.stop();
        return;
    }
    QToolTip::showText(m_toolTipAt, text, this, m_toolTipControl->Geometry());
}

void GraphicsSurface::paintEvent(QPaintEvent* event)
{
    // Cleared and the clock restarted: the next change is paced from this paint.
    m_paintAsked = false;
    m_sincePaint.start();
    QPainter painter(this);
    // The region, not its bounding rectangle: two changed labels far apart leave the ones
    // between them alone.
    const QRegion& dirty = event->region();
    // Creation order, so later controls cover earlier ones where they overlap.
    for (const GraphicalControl* control : m_controls) {
        if (control->Visible() && dirty.intersects(control->Geometry()))
            control->Paint(painter);
    }
}
