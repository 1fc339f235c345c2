#pragma once

#include "ui/AnnouncePacer.h"

#include <QElapsedTimer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <vector>

class GraphicalControl;

// A form's client area: it paints the form's graphical controls in the order they were created,
// in one pass, beneath the windowed controls that are its children. It paints at most once per
// refresh of the screen: a change that comes when nothing was painted in the last refresh period
// is painted at once, one that comes sooner at the end of that period, together with whatever
// else changed meanwhile. So every frame of an interface (one each 22.5 ms) reaches the screen,
// and a flood costs no more than one paint per refresh.
class GraphicsSurface : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicsSurface(QWidget* parent);

    const std::vector<GraphicalControl*>& Controls() const { return m_controls; }

    // Called by each graphical control as it is created.
    void Add(GraphicalControl* control);
    void Invalidate(const QRect& rect);
    // Tells assistive technology that a control's name (a live value) changed: at once when it
    // was not told of that control in the last AnnouncePeriod, else at the period's end with the
    // value then. A screen reader reads the live values on demand all the same; told of each
    // frame's change, it would drown.
    void AnnounceNameChange(GraphicalControl* control);
    static constexpr int AnnouncePeriodMs = 500;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Flush();
    void AnnounceWaiting();
    qint64 RefreshPeriodNs() const;
    void RefreshToolTip();

    std::vector<GraphicalControl*> m_controls;
    QRegion m_pending;
    // A paint asked of Qt and not yet done: changes until then join it.
    bool m_paintAsked = false;
    QElapsedTimer m_sincePaint;
    QTimer m_latest; // flushes what waits at the end of the refresh period

    // When each control's name change was last told, and those waiting to be told.
    QElapsedTimer m_sinceStart;
    AnnouncePacer m_announced{AnnouncePeriodMs};
    QTimer m_announce;

    // The control whose live tooltip shows, and where.
    const GraphicalControl* m_toolTipControl = nullptr;
    QPoint m_toolTipAt;
    QTimer m_toolTipRefresh;
};
