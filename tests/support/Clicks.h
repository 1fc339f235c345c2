#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

// A left click in the middle of the widget, queued behind whatever the event loop has yet to
// handle, as the window system delivers one; it lands when the loop gets to it.
inline void PostClick(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
}
