#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>

class QTabBar;

// What a screen reader is told of a tab bar: its pages as page tabs, each with its name, the one
// shown selected, and a press that shows it. Qt's own leaves the selected state out.
class TabBarAccessible : public QAccessibleWidget
{
public:
    explicit TabBarAccessible(QTabBar* bar);
    ~TabBarAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Tells a screen reader which page is shown now.
    static void PageShown(QTabBar* bar);

private:
    QTabBar* Bar() const;

    // The tabs' interfaces, made at their first use and kept until this goes.
    mutable QHash<int, QAccessible::Id> m_tabs;
};
