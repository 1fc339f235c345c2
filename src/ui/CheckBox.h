#pragma once

#include <QCheckBox>

// A check box whose Value is 0 (clear), 1 (ticked) or 2 (grey). The program may set grey; the
// user's clicks only toggle between clear and ticked, and a grey box clicked becomes clear.
class CheckBox : public QCheckBox
{
    Q_OBJECT

public:
    CheckBox(QWidget* parent, const QString& name, double left, double top, double width,
             double height);

    int Value() const;
    // Refuses anything but 0, 1 and 2, keeping the value it had.
    [[nodiscard]] bool SetValue(double value);

protected:
    void nextCheckState() override;
};
