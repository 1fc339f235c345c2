/*
 * Implements the main window. It builds the channel table, the stick frames and balls, the status
 * line and the inputs on a surface of fixed twips size, then adds the menus. Received serial bytes
 * and each watchdog tick go to m_monitor together with this window, which it then updates through
 * the public setters here. m_lifecycle runs start-up and shutdown over the settings, the port, the
 * stats and m_fields. Dialogs and tool windows are created on first use and kept, except a dialog
 * destroyed by its close button, which ShowModal deletes. The window is fitted to its screen on
 * first show, and fitted again once the window manager's frame is known, wrapping the surface in a
 * scroll area when it is too big.
 */
#include "ui/Form1.h"

#include "link/LinkReport.h"
#include "report/ReportFile.h"
#include "settings/StoredSettings.h"
#include "ui/AppIcon.h"
#include "ui/CommandButton.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Form2.h"
#include "ui/LinkMonitor.h"
#include "ui/LinkTestWindow.h"
#include "ui/Twips.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

namespace {

// The client area below the menu bar, in twips.
constexpr double ClientWidth = 5760;
constexpr double ClientHeight = 5430;

constexpr double RowTop(int channel)
{
    // Row 1 sits at 720 twips and each following row 360 lower; for example, channel 8 gives 720 +
    // 360 × 7 = 3240.
    return 720 + 360 * (channel - 1);
}

// The channel-name label's index for channel 1 to 8.
constexpr std::array<int, 8> Label10Index = {0, 6, 5, 4, 3, 2, 1, 7};

Label* TableLabel(GraphicsSurface* parent, const QString& name, const QString& caption, double left,
                  double top, double width, Qt::Alignment alignment)
{
    // Every table cell is 255 twips tall.
    auto* label = new Label(parent, name, caption, left, top, width, 255);
    label->SetFont(Fonts::Table());
    label->SetAlignment(alignment);
    return label;
}

Label* ValueBox(GraphicsSurface* parent, const QString& name, double left, double top,
                const QString& description)
{
    // A value box shows "-" until SetCaption writes into it.
    Label* box = TableLabel(parent, name, QStringLiteral("-"), left, top, 735, Qt::AlignHCenter);
    box->SetBorder(Label::Border::FlatSingle);
    box->SetAccessibleDescription(description);
    return box;
}

} // namespace

Form1::Form1(ProfileFile& settings, DesktopActions desktop, UiClock clock)
    : MSComm1(new SerialPort(this)), m_clock(std::move(clock)), m_settings(settings),
      m_desktop(std::move(desktop)),
      m_lifecycle(settings, *MSComm1, m_monitor.Stats(), m_fields, *this)
{
    MSComm1->setObjectName(QStringLiteral("MSComm1"));
    // The Link monitor's clock times count from here, as its trace's do.
    m_monitor.Trace().SetWallClock(m_clock.Now(), m_clock.WallMs());
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Verbanel"));
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(Fonts::Default());

    auto* client = new GraphicsSurface(this);
    m_client = client;
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(Twips::ToPixels(ClientWidth), Twips::ToPixels(ClientHeight));
    setCentralWidget(client);
    BuildControls(client);
    BuildMenus();
    // The fixed-size constraint sizes the window to the surface plus the menu bar and stops the
    // user from resizing it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The watchdog counts from the window's creation, while start-up is still running.
    Timer1 = new Timer(this, QStringLiteral("Timer1"), 250, true);
    connect(Timer1, &Timer::Tick, this, &Form1::Timer1_Timer);
    // Every comm event calls MSComm1_OnComm, which acts only on received bytes.
    MSComm1->SetOnComm([this] { MSComm1_OnComm(); });
    MSComm1->SetDeviceLookup(StoredSettings::PortDevicesIn(m_settings));

    // The Link monitor's hooks: the device going away, and the status line's double-click.
    connect(MSComm1, &SerialPort::Disconnected, this, [this] {
        m_monitor.DeviceLost(m_clock.Now(), MSComm1->LastError().Device.toStdString());
    });
    // The filter lets eventFilter catch a double-click on the status line drawn on the surface.
    client->installEventFilter(this);
}

Form1::~Form1()
{
    // Each of these may be null: never opened, or already deleted by ShowModal. Deleting a null
    // pointer does nothing.
    delete m_linkTest;
    delete m_linkMonitor;
    delete m_form2;
    delete m_form3;
}

void Form1::BuildControls(GraphicsSurface* client)
{
    Line1 = new Line(client, QStringLiteral("Line1"), -4560, 9480, 0);
    BuildTable(client);
    BuildSticks(client);
    BuildStatus(client);
    BuildInputs(client);
}

// The channel table, as the window's table lists it: the headers, then per channel its name and
// its four value boxes.
void Form1::BuildTable(GraphicsSurface* client)
{
    // Every header shares a top of 360 twips, one row above channel 1 at 720.
    const struct
    {
        Label* Form1::*Control;
        const char* Name;
        const char* Caption;
        double Left;
        double Width;
    } headers[] = {
        {&Form1::Label16, "Label16", "PPM In", 1320, 735},
        {&Form1::Label17, "Label17", "Min", 2160, 735},
        {&Form1::Label46, "Label46", "Max", 3000, 735},
        {&Form1::Label47, "Label47", "%", 3840, 735},
        {&Form1::Label2, "Label2", "Reverse", 4560, 975},
    };
    for (const auto& header : headers)
        this->*header.Control =
            TableLabel(client, QLatin1String(header.Name), QLatin1String(header.Caption),
                       header.Left, 360, header.Width, Qt::AlignHCenter);

    const struct
    {
        std::array<Label*, 8> Form1::*Boxes;
        const char* Name;
        double Left;
        const char* Says;
    } columns[] = {
        {&Form1::In, "In", 1320, "value"},
        {&Form1::Min, "Min", 2160, "minimum"},
        {&Form1::Max, "Max", 3000, "maximum"},
        {&Form1::P, "P", 3840, "percent"},
    };
    // Channel-name labels are stored by Label10Index, so Label10_0 reads "Channel 1" and Label10_6
    // reads "Channel 2". Value boxes are named by channel, such as In1 or Max8, and described as,
    // for example, "Channel 3 maximum".
    for (int channel = 1; channel <= 8; ++channel) {
        const auto k = static_cast<std::size_t>(channel - 1);
        const double top = RowTop(channel);
        const int index = Label10Index[k];
        Label10[static_cast<std::size_t>(index)] =
            TableLabel(client, QStringLiteral("Label10_%1").arg(index),
                       QStringLiteral("Channel %1").arg(channel), 120, top, 1095, Qt::AlignLeft);
        for (const auto& column : columns)
            (this->*column.Boxes)[k] =
                ValueBox(client, QLatin1String(column.Name) + QString::number(channel), column.Left,
                         top, QStringLiteral("Channel %1 %2").arg(channel).arg(column.Says));
    }
}

void Form1::BuildSticks(GraphicsSurface* client)
{
    // The stick frames are 1000 twips square. Ball2 starts inside the left frame (1680 to 2680)
    // and Ball1 inside the right frame (3240 to 4240).
    Shape1 =
        new Shape(client, QStringLiteral("Shape1"), Shape::Kind::Rectangle, 1680, 3720, 1000, 1000);
    Shape1->SetAccessibleName(QStringLiteral("Left stick"));
    Shape2 =
        new Shape(client, QStringLiteral("Shape2"), Shape::Kind::Rectangle, 3240, 3720, 1000, 1000);
    Shape2->SetAccessibleName(QStringLiteral("Right stick"));
    // Qt has no role for the active title bar's colour; the selection colour is its closest kin.
    const QColor dot = palette().color(QPalette::Active, QPalette::Highlight);
    Ball2 = new Shape(client, QStringLiteral("Ball2"), Shape::Kind::Circle, 2160, 4080, 150, 255);
    Ball2->SetColor(dot);
    Ball1 = new Shape(client, QStringLiteral("Ball1"), Shape::Kind::Circle, 3720, 4080, 150, 255);
    Ball1->SetColor(dot);
}

void Form1::BuildStatus(GraphicsSurface* client)
{
    Label11 = new Label(client, QStringLiteral("Label11"),
                        QStringLiteral("No PPM signal present..."), 120, 4920, 2055, 255);
    Label11->SetTextColor(QColor(255, 0, 0));
    Label11->SetAccessibleDescription(QStringLiteral("Signal"));
    Label1 =
        new Label(client, QStringLiteral("Label1"), QStringLiteral("Label1"), 45, 5160, 5655, 255);
    Label1->SetOpaque(true);
    Label1->SetBorder(Label::Border::SunkenSingle);
    Label1->SetAccessibleDescription(QStringLiteral("Status"));
    // The tooltip text is built anew each time it is shown, so it reflects the port as it is at
    // that moment.
    Label1->SetToolTipSource([this] { return StatusToolTip(); });
}

// The Reverse boxes, the stick modes and Calibrate, in their tab order.
void Form1::BuildInputs(GraphicsSurface* client)
{
    // There are only four Reverse boxes, on the rows of channels 1 to 4. ReverseValue and
    // SetReverseValue index Check by channel - 1, so they accept channels 1 to 4 only.
    for (int box = 1; box <= 4; ++box) {
        CheckBox* check =
            new CheckBox(client, QStringLiteral("Check%1").arg(box), 4920, RowTop(box), 855, 255);
        check->setAccessibleName(QStringLiteral("Reverse channel %1").arg(box));
        Check[static_cast<std::size_t>(box - 1)] = check;
    }
    Mode1 = new QRadioButton(QStringLiteral("Mode 1"), client);
    Mode1->setObjectName(QStringLiteral("Mode1"));
    Mode1->setGeometry(Twips::ToRect(360, 3840, 975, 255));
    Mode1->setAccessibleName(QStringLiteral("Mode 1"));
    Mode2 = new QRadioButton(QStringLiteral("Mode 2"), client);
    Mode2->setObjectName(QStringLiteral("Mode2"));
    // As tall as Mode 1: at its designed 195 twips the style's option circle is cut off at the
    // bottom.
    Mode2->setGeometry(Twips::ToRect(360, 4080, 855, 255));
    Mode2->setAccessibleName(QStringLiteral("Mode 2"));
    // The ampersand makes Alt+L press Calibrate.
    Command1 = new CommandButton(QStringLiteral("Ca&librate"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips::ToRect(360, 4440, 975, 255));
    // As the default button, Calibrate is also what keyPressEvent clicks on Enter.
    Command1->setDefault(true);
    Command1->setAccessibleName(QStringLiteral("Calibrate"));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    // Both options sit in the chain, but focusNextPrevChild makes Tab stop only at the selected
    // one.
    QWidget::setTabOrder(Check[0], Check[1]);
    QWidget::setTabOrder(Check[1], Check[2]);
    QWidget::setTabOrder(Check[2], Check[3]);
    QWidget::setTabOrder(Check[3], Mode1);
    QWidget::setTabOrder(Mode1, Mode2);
    QWidget::setTabOrder(Mode2, Command1);
    Check[0]->setFocus();
    // The controls must exist before their palettes can be set.
    MarkIndicators();
}

// On a dark desktop the style draws a box's or an option's indicator in the ground's own shade and
// its mark in a grey: both lifted clear of the ground there. A light one keeps the style's.
void Form1::MarkIndicators()
{
    const QPalette& colours = palette();
    // A window colour with lightness below 128 counts as a dark desktop.
    const bool dark = colours.color(QPalette::Window).lightness() < 128;
    QPalette lifted = colours;
    if (dark) {
        const QColor ground = colours.color(QPalette::Window);
        lifted.setColor(QPalette::Base, ground.lighter(170));
        lifted.setColor(QPalette::Window, ground.lighter(400));
        lifted.setColor(QPalette::Text, Qt::white);
        // WindowText is copied back from the window, so the captions keep their normal colour
        // while only the indicators are lifted.
        lifted.setColor(QPalette::WindowText, colours.color(QPalette::WindowText));
    }
    for (QWidget* control :
         std::initializer_list<QWidget*>{Check[0], Check[1], Check[2], Check[3], Mode1, Mode2}) {
        if (dark)
            control->setPalette(lifted);
        else
            control->setPalette(QPalette());
    }
}

void Form1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A theme change while the program runs lifts or restores the indicators again.
    if (event->type() == QEvent::PaletteChange)
        MarkIndicators();
}

void Form1::BuildMenus()
{
    QMenuBar* bar = menuBar();
    FMenu = bar->addMenu(QStringLiteral("&File"));
    FMenu->setObjectName(QStringLiteral("FMenu"));
    FExit = FMenu->addAction(QStringLiteral("E&xit"));
    FExit->setObjectName(QStringLiteral("FExit"));
    SMenu = bar->addMenu(QStringLiteral("&Settings"));
    SMenu->setObjectName(QStringLiteral("SMenu"));
    SCal = SMenu->addAction(QStringLiteral("&Recalibrate"));
    SCal->setObjectName(QStringLiteral("SCal"));
    SLine1 = SMenu->addSeparator();
    SLine1->setObjectName(QStringLiteral("SLine1"));
    CMenu = SMenu->addAction(QStringLiteral("&Comms..."));
    CMenu->setObjectName(QStringLiteral("CMenu"));
    VMenu = bar->addMenu(QStringLiteral("&View"));
    VMenu->setObjectName(QStringLiteral("VMenu"));
    LMenu = VMenu->addAction(QStringLiteral("&Link monitor"));
    LMenu->setObjectName(QStringLiteral("LMenu"));
    // Ctrl+L opens the Link monitor, as does a double-click on the status line.
    LMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    TMenu = VMenu->addAction(QStringLiteral("&Test link..."));
    TMenu->setObjectName(QStringLiteral("TMenu"));
    HMenu = bar->addMenu(QStringLiteral("&Help"));
    HMenu->setObjectName(QStringLiteral("HMenu"));
    AMenu = HMenu->addAction(QStringLiteral("&About..."));
    AMenu->setObjectName(QStringLiteral("AMenu"));

    connect(FExit, &QAction::triggered, this, &Form1::FExit_Click);
    connect(SCal, &QAction::triggered, this, &Form1::SCal_Click);
    connect(CMenu, &QAction::triggered, this, &Form1::CMenu_Click);
    connect(AMenu, &QAction::triggered, this, &Form1::AMenu_Click);
    connect(LMenu, &QAction::triggered, this, &Form1::LMenu_Click);
    connect(TMenu, &QAction::triggered, this, &Form1::TMenu_Click);
}

void Form1::MSComm1_OnComm()
{
    // Any other comm event is ignored.
    if (MSComm1->CommEvent() != SerialPort::CommEvReceive)
        return;
    // The monitor gets the byte together with this window, which it updates through the setters
    // below.
    m_monitor.OnByte(ReceivedValue(*MSComm1), *this);
}

void Form1::Command1_Click()
{
    // The Calibrate button and Settings > Recalibrate both do this same reset.
    m_monitor.ResetCalibration();
}

void Form1::SCal_Click()
{
    m_monitor.ResetCalibration();
}

void Form1::Timer1_Timer()
{
    // On each Timer1 tick the monitor checks for a lost signal and updates this window.
    m_monitor.SignalLost(*this);
}

bool Form1::NoSignalVisible() const
{
    return Label11->Visible();
}

void Form1::SetNoSignalVisible(bool visible)
{
    Label11->SetVisible(visible);
}

bool Form1::Mode2Selected() const
{
    return Mode2->isChecked();
}

void Form1::SetCaption(Column column, int channel, std::string_view text)
{
    // channel runs from 1 to 8 and is not checked.
    const auto k = static_cast<std::size_t>(channel - 1);
    switch (column) {
    case Column::In:
        In[k]->SetCaption(text);
        break;
    case Column::Min:
        Min[k]->SetCaption(text);
        break;
    case Column::Max:
        Max[k]->SetCaption(text);
        break;
    case Column::P:
        P[k]->SetCaption(text);
        break;
    }
}

int Form1::ReverseValue(int channel) const
{
    return Check[static_cast<std::size_t>(channel - 1)]->Value();
}

void Form1::SetBallLeft(int ball, float twips)
{
    (ball == 1 ? Ball1 : Ball2)->SetLeft(twips);
}

void Form1::SetBallTop(int ball, float twips)
{
    (ball == 1 ? Ball1 : Ball2)->SetTop(twips);
}

void Form1::SetBallVisible(int ball, bool visible)
{
    (ball == 1 ? Ball1 : Ball2)->SetVisible(visible);
}

void Form1::SetWatchdogEnabled(bool enabled)
{
    Timer1->SetEnabled(enabled);
}

void Form1::keyPressEvent(QKeyEvent* event)
{
    // The window's default button: Enter presses Calibrate wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits clicked, so Command1_Click runs. The return keeps the base class from
        // handling the key as well.
        Command1->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    int cancel = 0;
    Form_Unload(cancel);
    // Form_Unload always sets cancel to 3, so the close request is ignored and the shutdown it
    // started decides what happens next.
    if (cancel != 0)
        event->ignore();
}

void Form1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // In the middle of the screen when first shown.
    if (!m_placed) {
        // m_placed limits this placement to the first show.
        m_placed = true;
        // Fitting comes first, so centring and the keep-on-screen step work with the fitted size.
        FitToScreen();
        Desktop::CentreOnScreen(this);
        // Not framed yet: the window goes where its frame will be wholly on the screen.
        const QMargins frame = Frame();
        const QRect kept =
            Desktop::KeptOnScreen(geometry().marginsAdded(frame), {screen()->availableGeometry()});
        // kept is the whole frame; the client's top-left lies inside it by the left and top
        // margins.
        move(kept.topLeft() + QPoint(frame.left(), frame.top()));
    }
}

QMargins Form1::Frame() const
{
    const QMargins frame = Desktop::FrameMargins(this);
    // Before the window manager framed it, a title bar as the style draws one and thin borders.
    constexpr int Border = 4;
    // The guessed margins apply only while FrameMargins is still null.
    return frame.isNull()
               ? QMargins(Border, style()->pixelMetric(QStyle::PM_TitleBarHeight), Border, Border)
               : frame;
}

// The window manager's frame is known once it framed the window: the fit is made again with it.
void Form1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    const QMargins frame = Desktop::FrameMargins(this);
    // Nothing is done before the first show, while no frame is reported, or when the last fit
    // already used this frame, so ordinary moves do not refit.
    if (!m_placed || frame.isNull() || frame == m_fittedFrame)
        return;
    FitToScreen();
    // Only a title bar above the screen is moved down: a window manager that frames the window
    // late may tell its place within the frame first.
    const int top = screen()->availableGeometry().top();
    if (frameGeometry().top() < top)
        move(frameGeometry().left(), top);
}

void Form1::FitToScreen()
{
    if (!screen())
        return;
    // This records the frame the fit used, which moveEvent compares against.
    m_fittedFrame = Desktop::FrameMargins(this);
    const QMargins frame = Frame();
    // Example: an available area of 1366×728, a frame of (4, 30, 4, 4) and a 22-pixel menu bar
    // leave room of 1358×672.
    const QSize room = screen()->availableGeometry().size().shrunkBy(frame) -
                       QSize(0, menuBar()->sizeHint().height());
    const QSize fitted = Desktop::ScrolledSize(m_client->size(), room,
                                               style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    auto* scroll = qobject_cast<QScrollArea*>(centralWidget());
    if (!scroll) {
        // The first time, the surface is wrapped only if it does not fit. Once wrapped, later fits
        // just resize the scroll area and never unwrap it.
        if (fitted == m_client->size())
            return;
        scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("ClientScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The scroll area takes ownership of the surface, so m_client still points to the same
        // widget.
        scroll->setWidget(takeCentralWidget());
        setCentralWidget(scroll);
    }
    scroll->setFixedSize(fitted);
}

bool Form1::focusNextPrevChild(bool next)
{
    // The option pair is one stop in the tab order, at its selected option (Mode 1 when neither
    // is); the arrow keys move within it.
    QWidget* focus = focusWidget();
    QRadioButton* selected = Mode2->isChecked() ? Mode2 : Mode1;
    const bool onOption = focus == Mode1 || focus == Mode2;
    QWidget* target = nullptr;
    // These cases mirror the chain Check4, then the option, then Calibrate; focus anywhere else
    // uses Qt's own order.
    if (next && focus == Check[3])
        target = selected;
    else if (next && onOption)
        target = Command1;
    else if (!next && focus == Command1)
        target = selected;
    else if (!next && onOption)
        target = Check[3];
    if (!target)
        return QMainWindow::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Form1::Form_Load()
{
    // Said once, where the user looks, under whatever the status line's tooltip tells.
    m_settingsNote = QString::fromLocal8Bit(StoredSettings::UnusableNote(m_settings));
    m_lifecycle.StartUp();
}

void Form1::Form_Unload(int& cancel)
{
    // The window never goes through a normal unload: shutdown ends the program itself.
    cancel = 3;
    // Shutdown is started directly from here, whatever asked for the close.
    FExit_Click();
}

void Form1::FExit_Click()
{
    m_lifecycle.ShutDown();
}

template <typename Dialog> void Form1::ShowModal(Dialog*& dialog)
{
    // exec() runs the modal loop. Afterwards the dialog is deleted, and the pointer cleared, only
    // if its close button destroyed it, so the next use creates it anew.
    dialog->exec();
    if (dialog->Destroyed()) {
        delete dialog;
        dialog = nullptr;
    }
}

Form3& Form1::CreatedAboutBox()
{
    // The About box is created with m_splash.
    if (!m_form3)
        m_form3 = new Form3(this, m_splash);
    return *m_form3;
}

void Form1::CMenu_Click()
{
    if (!m_form2)
        m_form2 = new Form2(this, m_lifecycle, m_fields, StoredSettings::PortDevicesIn(m_settings));
    ShowModal(m_form2);
    // Calibration is reset after the Comms dialog closes, however it was closed.
    m_monitor.ResetCalibration();
}

void Form1::AMenu_Click()
{
    // This ensures m_form3 is not null before ShowModal dereferences it.
    CreatedAboutBox();
    ShowModal(m_form3);
    // Either way the box then exists, hidden, with its timer stopped.
    CreatedAboutBox().StopTimer1();
}

void Form1::LMenu_Click()
{
    // The monitor window is created once and kept. Figures lets it ask for the port tooltip over a
    // span of its choosing.
    if (!m_linkMonitor)
        m_linkMonitor = new LinkMonitor(
            {.Link = m_monitor,
             .Port = *MSComm1,
             .Settings = m_settings,
             .Figures = [this](std::chrono::seconds span) { return PortToolTip(span); },
             .Beep = [this] { m_desktop.Beep(); },
             .TestLink = [this] { ShowLinkTest(); },
             .Clock = m_clock},
            this);
    m_linkMonitor->Open();
}

void Form1::TMenu_Click()
{
    ShowLinkTest();
}

void Form1::ShowLinkTest()
{
    if (!m_linkTest)
        m_linkTest = new LinkTestWindow(
            m_monitor,
            [this](const QDateTime& ended) {
                // The report source is built when a test ends, so it reflects the port number,
                // device, settings and mode at that moment.
                return ReportFile::Source(ended, std::to_string(MSComm1->CommPort()),
                                          MSComm1->DevicePath().toStdString(),
                                          MSComm1->Settings().toStdString(), Mode2->isChecked());
            },
            m_clock, this);
    m_linkTest->Open();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // The hit test uses Label1's geometry in the surface's coordinates. Returning true keeps the
    // surface from handling the double-click as well.
    if (watched == m_client && event->type() == QEvent::MouseButtonDblClick &&
        Label1->Geometry().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        LMenu_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Form1::ShowSplash()
{
    // The splash is the same box as About, shown modally by the same path.
    CreatedAboutBox();
    ShowModal(m_form3);
}

bool Form1::SetReverseValue(int channel, double value)
{
    // The check box's refusal of values other than 0, 1 and 2 is passed back to the caller.
    return Check[static_cast<std::size_t>(channel - 1)]->SetValue(value);
}

void Form1::SelectMode(int option)
{
    (option == 1 ? Mode1 : Mode2)->setChecked(true);
}

bool Form1::ModeSelected(int option) const
{
    return (option == 1 ? Mode1 : Mode2)->isChecked();
}

void Form1::SetStatusText(const QString& text, const QString& toolTip)
{
    Label1->SetCaption(text);
    // While this stored tooltip is not empty, it replaces the port figures in PortToolTip.
    m_statusToolTip = toolTip;
}

void Form1::PortOpened()
{
    const LinkStats::TimePoint now = m_clock.Now();
    // Both calls receive the same clock reading.
    m_monitor.StartLink(now);
    m_monitor.PortOpened(now, MSComm1->DevicePath().toStdString());
}

QString Form1::StatusToolTip()
{
    const QString tip = PortToolTip();
    if (m_settingsNote.isEmpty())
        return tip;
    // The two texts are joined by a blank line; when one is empty, the other is returned alone.
    return tip.isEmpty() ? m_settingsNote : tip + QStringLiteral("\n\n") + m_settingsNote;
}

QString Form1::PortToolTip(std::chrono::seconds span)
{
    // A set status tooltip, or a closed port, returns that stored text, which may be empty.
    if (!m_statusToolTip.isEmpty() || !MSComm1->PortOpen())
        return m_statusToolTip;
    // The device, and what opening it took (a stale lock removed), over the figures.
    QString about = MSComm1->DevicePath();
    if (!MSComm1->OpenNote().isEmpty())
        about += QLatin1Char('\n') + MSComm1->OpenNote();
    return QString::fromStdString(
        LinkToolTipText(m_monitor.Link(m_clock.Now(), span), about.toStdString()));
}

void Form1::RepaintNow()
{
    // repaint() paints immediately rather than queuing an update.
    repaint();
}

void Form1::Beep()
{
    m_desktop.Beep();
}

void Form1::EndProgram()
{
    m_desktop.EndProgram();
}
