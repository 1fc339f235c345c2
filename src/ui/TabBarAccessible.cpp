/*
 * Gives a QTabBar to accessibility clients as a page-tab list whose children are one TabAccessible
 * per tab index. TabBarAccessible makes each child at its first request in child(), registers it
 * with QAccessible and keeps its id in m_tabs by index, so later queries return the same
 * interface; the destructor deletes every registered id. A child holds only the bar, through a
 * QPointer, and its index, so each query reads the bar afresh. PageShown sends a selected-state
 * change for every tab.
 */
#include "ui/TabBarAccessible.h"

#include <QPointer>
#include <QTabBar>

namespace {

// One page's tab: no widget of its own, so an interface of its own.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(QTabBar* bar, int index) : m_bar(bar), m_index(index) {}

    // False once the bar is destroyed, which nulls the QPointer, or once the tab count has dropped
    // to the index or below.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject* object() const override { return nullptr; }
    // No QObject backs a tab, so the window comes from the parent bar's interface.
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered, for the press action below.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_bar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = m_bar->currentIndex() == m_index;
        // Focused only when this tab is the current one and the bar itself has keyboard focus.
        state.focused = state.selected && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // tabRect is in the bar's coordinates; shifting it by the bar's global origin gives a
        // screen rectangle.
        return m_bar->tabRect(m_index).translated(m_bar->mapToGlobal(QPoint(0, 0)));
    }

    QString text(QAccessible::Text which) const override
    {
        if (!isValid())
            return {};
        switch (which) {
        case QAccessible::Name: {
            // The caption without its access key's mark.
            QString name = m_bar->tabText(m_index);
            // Only the first ampersand is removed: "&Save" reads "Save".
            const qsizetype mark = name.indexOf(QLatin1Char('&'));
            if (mark >= 0)
                name.remove(mark, 1);
            return name;
        }
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Pressing selects the tab through setCurrentIndex, as a click on it would.
        if (isValid() && name == pressAction())
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

} // namespace

TabBarAccessible::TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList)
{
}

TabBarAccessible::~TabBarAccessible()
{
    // Interfaces registered with QAccessible are deleted through it by id, not with delete.
    for (const QAccessible::Id id : std::as_const(m_tabs))
        QAccessible::deleteAccessibleInterface(id);
}

QTabBar* TabBarAccessible::Bar() const
{
    return static_cast<QTabBar*>(object());
}

int TabBarAccessible::childCount() const
{
    return Bar()->count();
}

QAccessibleInterface* TabBarAccessible::child(int index) const
{
    if (index < 0 || index >= Bar()->count())
        return nullptr;
    // A kept id is looked up again instead of making a second interface for the same index.
    if (const auto kept = m_tabs.constFind(index); kept != m_tabs.constEnd())
        return QAccessible::accessibleInterface(*kept);
    auto* tab = new TabAccessible(Bar(), index);
    m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
}

int TabBarAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int i = 0; i < childCount(); ++i) {
        // Compares against child(i), which registers an interface for each tab it passes that has
        // none yet.
        if (this->child(i) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface* TabBarAccessible::childAt(int x, int y) const
{
    // Accessibility gives screen coordinates; tabAt wants the bar's own, and returns -1 off every
    // tab.
    const QPoint at = Bar()->mapFromGlobal(QPoint(x, y));
    const int index = Bar()->tabAt(at);
    return index >= 0 ? child(index) : nullptr;
}

void TabBarAccessible::PageShown(QTabBar* bar)
{
    // With no accessibility client active, nothing is sent.
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.selected = true;
    for (int i = 0; i < bar->count(); ++i) {
        // One event per tab, each naming its child index with selected as the changed flag, so
        // both the tab now current and the one left are told.
        QAccessibleStateChangeEvent event(bar, changed);
        event.setChild(i);
        QAccessible::updateAccessibility(&event);
    }
}
