/*
 * A tristate QCheckBox placed in twips whose three Qt check states map to the numbers 0, 1 and 2.
 * SetValue can set any of the three, while nextCheckState limits a click to clear or ticked.
 */
#include "ui/CheckBox.h"

#include "ui/Twips.h"

CheckBox::CheckBox(QWidget* parent, const QString& name, double left, double top, double width,
                   double height)
    : QCheckBox(parent)
{
    setObjectName(name);
    setGeometry(Twips::ToRect(left, top, width, height));
    // Tristate is what lets setCheckState hold PartiallyChecked at all; nextCheckState below keeps
    // clicks from ever reaching it.
    setTristate(true);
}

int CheckBox::Value() const
{
    switch (checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

bool CheckBox::SetValue(double value)
{
    // The comparisons are exact, so a value such as 0.5 or 1.5 is refused rather than rounded.
    if (value == 0)
        setCheckState(Qt::Unchecked);
    else if (value == 1)
        setCheckState(Qt::Checked);
    else if (value == 2)
        setCheckState(Qt::PartiallyChecked);
    else
        return false;
    return true;
}

void CheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}
