#pragma once

#include "ui/FixedDialog.h"
#include "ui/Label.h"
#include "ui/Line.h"
#include "ui/Timer.h"

#include <QLabel>
#include <QPushButton>

// Whether the About box is the start-up splash that closes itself: set by the box's load,
// cleared by its OK action. It outlives the box, so the main window keeps it and gives it to each
// box it creates.
struct SplashState
{
    bool SplashActive = false;
};

// The About box: name, description, version, credit and licence. It serves as the start-up
// splash, closing itself 2000 ms after it is created, and as Help > About..., staying up until OK.
class Form3 : public FixedDialog
{
    Q_OBJECT

public:
    Form3(QWidget* parent, SplashState& splash);

    // Help > About... stops the splash's timer once the box has shown.
    void StopTimer1();

    // Escape runs the OK action.
    void reject() override;

protected:
    void Destroying() override;

private:
    void Form_Load();
    // The OK action: OK, Enter, Esc and the splash's tick.
    void cmdOK_Click();
    void Timer1_Timer();

    SplashState& m_splash;

    QLabel* picIcon;
    Label* Title;
    Label* Label3;
    Label* Label1;
    Line* Line1_1;
    Line* Line1_0;
    Label* lblDisclaimer;
    QPushButton* cmdOK;
    Label* Label2;
    Timer* Timer1;
};
