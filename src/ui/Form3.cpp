/*
 * Builds the About box from twip-placed labels, an icon, a two-line separator and an OK button,
 * and starts a 2000 ms timer as soon as the box is created. Loading shows the build version and
 * marks the shared splash state active. The OK action is reached by the button, Escape or the
 * timer's tick; while the splash is active it clears that state and stops the timer, and it always
 * hides the box.
 */
#include "ui/Form3.h"

#include "ui/AppIcon.h"
#include "ui/CommandButton.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"
#include "ui/Version.h"

Form3::Form3(QWidget* parent, SplashState& splash)
    : FixedDialog(parent, QStringLiteral("Form3"), QStringLiteral("About"), 4560, 2865),
      m_splash(splash)
{
    GraphicsSurface* client = Client();

    picIcon = new QLabel(client);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(AppIconPixmap());
    picIcon->move(Twips::ToPixels(240), Twips::ToPixels(240));
    // The label is sized to the pixmap's device-independent size, so a high-density icon is drawn
    // at its logical size rather than its pixel count.
    picIcon->resize(picIcon->pixmap().deviceIndependentSize().toSize());

    Title = new Label(client, QStringLiteral("Title"), QStringLiteral(" Verbanel"), 1080, 120, 3375,
                      465);
    Title->SetFont(Fonts::Title());
    // Its black is the window text of a light desktop: the palette's window text keeps it
    // readable on a dark one.
    Title->SetAlignment(Qt::AlignHCenter);
    Label3 = new Label(
        client, QStringLiteral("Label3"),
        QStringLiteral(
            "For testing of Serial PIC Interfaces using transmitters up to eight channels."),
        1080, 720, 3375, 735);
    Label3->SetFont(Fonts::ArialBold());
    Label3->SetAlignment(Qt::AlignHCenter);
    Label3->SetWordWrap(true);
    Label1 = new Label(client, QStringLiteral("Label1"), QString(), 1080, 1560, 3375, 255);
    Label1->SetAlignment(Qt::AlignHCenter);

    // Two lines, grey over white, read as one sunken separator.
    Line1_1 = new Line(client, QStringLiteral("Line1_1"), 0, 4320, 1965);
    Line1_1->SetColor(QColor(128, 128, 128));
    Line1_0 = new Line(client, QStringLiteral("Line1_0"), -15, 4320, 1980, 2);
    Line1_0->SetColor(Qt::white);

    lblDisclaimer =
        new Label(client, QStringLiteral("lblDisclaimer"),
                  QStringLiteral("Written for radio-control hobbyists."), 135, 2145, 3870, 225);
    Label2 = new Label(client, QStringLiteral("Label2"), QStringLiteral("MIT licence"), 120, 2400,
                       1575, 255);

    cmdOK = new CommandButton(QStringLiteral("OK"), client);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips::ToRect(3120, 2280, 1260, 345));
    cmdOK->setDefault(true);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, &Form3::cmdOK_Click);

    // Running from the moment the box is created.
    Timer1 = new Timer(this, QStringLiteral("Timer1"), 2000, true);
    connect(Timer1, &Timer::Tick, this, &Form3::Timer1_Timer);

    Form_Load();
}

void Form3::Form_Load()
{
    Label1->SetCaption(BuildVersion::Text());
    // This is set on every load, so each newly created box starts as the self-closing splash until
    // its OK action runs.
    m_splash.SplashActive = true;
}

void Form3::cmdOK_Click()
{
    // The timer is stopped here only while the splash is active; the box hides in either case.
    if (m_splash.SplashActive) {
        m_splash.SplashActive = false;
        Timer1->SetEnabled(false);
    }
    hide();
}

void Form3::Timer1_Timer()
{
    cmdOK_Click();
    // Disabling again covers a tick that comes after the splash was already cleared, when
    // cmdOK_Click leaves the timer running.
    Timer1->SetEnabled(false);
}

void Form3::StopTimer1()
{
    Timer1->SetEnabled(false);
}

void Form3::reject()
{
    cmdOK_Click();
}

void Form3::Destroying()
{
    // The box's timer goes with it, without the OK action.
    Timer1->SetEnabled(false);
}
