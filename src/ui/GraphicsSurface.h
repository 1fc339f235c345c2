#pragma once

#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <vector>

class GraphicalControl;

// A form's client area: it paints the form's graphical controls in the order they were created,
// in one pass, beneath the windowed controls that are its children. Repaints are spaced at least
// MinRefreshMs apart: a change within that time waits for the next change after it, or, when
// none comes, for twice that time at the most. Frames come every 22.5 ms, and each repaint costs
// more than everything else a frame does, while the eye gains nothing from more than 25 a second.
class GraphicsSurface : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicsSurface(QWidget* parent);

    const std::vector<GraphicalControl*>& Controls() const { return m_controls; }

    static constexpr int MinRefreshMs = 40;

    // Called by each graphical control as it is created.
    void Add(GraphicalControl* control);
    void Invalidate(const QRect& rect);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Flush();
    void RefreshToolTip();

    std::vector<GraphicalControl*> m_controls;
    QRegion m_pending;
    QElapsedTimer m_sinceFlush;
    QTimer m_latest; // flushes what waits when no change comes after it

    // The control whose live tooltip shows, and where.
    const GraphicalControl* m_toolTipControl = nullptr;
    QPoint m_toolTipAt;
    QTimer m_toolTipRefresh;
};
