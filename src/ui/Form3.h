#pragma once

#include "FixedDialog.h"
#include "Label.h"
#include "Line.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Set by the About box's load, cleared by its OK action: while set, the box is the start-up
// splash that closes itself. It outlives the box.
extern bool SplashActive;

// The About box: name, description, version, credit and licence. It serves as the start-up
// splash, closing itself 2000 ms after it is created, and as Help > About..., staying up until OK.
class Form3 : public FixedDialog
{
    Q_OBJECT

public:
    explicit Form3(QWidget* parent);

    QLabel* picIcon;
    Label* Title;
    Label* Label3;
    Label* Label1;
    Line* Line1_1;
    Line* Line1_0;
    Label* lblDisclaimer;
    QPushButton* cmdOK;
    Label* Label2;
    QTimer Timer1;

    // The OK action: OK, Enter, Esc and the splash's tick.
    void cmdOK_Click();
    void Timer1_Timer();

    // Escape runs the OK action.
    void reject() override;

protected:
    void Destroying() override;

private:
    void Form_Load();
};
