/*
 * Registers an accessibility factory once. That factory gives the two link windows the Window
 * role, and it gives tab bars the TabBarAccessible interface.
 */
#include "ui/AccessibleRoles.h"

#include "ui/TabBarAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTabBar>

namespace {

QAccessibleInterface* Roles(const QString& className, QObject* object)
{
    // Returning null for other objects lets Qt fall back to its own interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("LinkMonitor") || className == QLatin1String("LinkTestWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QTabBar"))
        return new TabBarAccessible(static_cast<QTabBar*>(widget));
    return nullptr;
}

} // namespace

namespace AccessibleRoles {

void Install()
{
    // A function-local static is initialised once, so calling Install again does not add the
    // factory a second time.
    static const bool installed = [] {
        QAccessible::installFactory(Roles);
        return true;
    }();
    (void)installed;
}

} // namespace AccessibleRoles
