#include "ui/LinkMonitor.h"

#include "link/NumberText.h"
#include "ui/AccessibleRoles.h"
#include "ui/AppIcon.h"
#include "ui/BytesPane.h"
#include "ui/Desktop.h"
#include "ui/LinkTraceView.h"
#include "ui/MonitorFiles.h"
#include "ui/TabBarAccessible.h"
#include "ui/WrappedLabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int Spans[] = {10, 30, 60};

// What an event's line in the list keeps of it, to go to its moment.
enum EventRole
{
    AtRole = Qt::UserRole, // its steady time, in the clock's ticks
    KindRole,
    OffsetRole,
    FramesRole,
    ChannelRole,
    ValueRole,
};

QString ClockTime(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

LinkMonitor::LinkMonitor(Sources sources, QWidget* parent)
    : QWidget(parent, Qt::Window), m_link(sources.Link), m_trace(sources.Link.Trace()),
      m_bytes(sources.Link.Bytes()), m_port(sources.Port), m_settings(sources.Settings),
      m_figuresText(std::move(sources.Figures)), m_beep(std::move(sources.Beep)),
      m_testLink(std::move(sources.TestLink)), m_clock(std::move(sources.Clock)),
      m_files(new MonitorFiles(sources.Port, m_clock, this))
{
    AccessibleRoles::Install();
    setObjectName(QStringLiteral("LinkMonitor"));
    setWindowTitle(QStringLiteral("Link monitor - Verbanel"));
    setWindowIcon(AppIcon());

    // Its controls scroll where a small screen at a large scale has no room for them all: the
    // window itself never needs more than the screen.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("Content"));
    m_view = new LinkTraceView(m_trace, m_clock, m_content);
    m_view->setObjectName(QStringLiteral("Trace"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(m_content);
    // Narrow margins: the least width is a line of bytes, and a laptop's screen has little more
    // beside the main window.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(BuildBar());
    layout->addWidget(m_view, 3);
    layout->addWidget(BuildBelow(), 2);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroll);
    // Tab in reading order: the commands, the trace, the figures, the views.
    QWidget* const order[] = {m_range,         m_freeze,         m_savePicture,
                              m_captureButton, m_testLinkButton, m_beepOnDropout,
                              m_view,          m_figures,        m_tabs};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    Connect();
}

QLayout* LinkMonitor::BuildBar()
{
    auto* spanLabel = new QLabel(QStringLiteral("&Span:"), this);
    m_range = new QComboBox(this);
    m_range->setObjectName(QStringLiteral("Range"));
    for (const int seconds : Spans)
        m_range->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    m_range->setAccessibleName(QStringLiteral("Time span"));
    spanLabel->setBuddy(m_range);
    // A plain button whose words say what it does next: a screen reader hears a button, not a
    // box to tick.
    m_freeze = new QPushButton(QStringLiteral("&Freeze"), this);
    m_freeze->setObjectName(QStringLiteral("Freeze"));
    m_freeze->setToolTip(QStringLiteral(
        "Hold the trace, figures, events and bytes still (Alt+F, Pause, or Space on the trace)"));
    m_savePicture = new QPushButton(QStringLiteral("Save &picture..."), this);
    m_savePicture->setObjectName(QStringLiteral("SavePicture"));
    m_captureButton = new QPushButton(QStringLiteral("&Capture..."), this);
    m_captureButton->setObjectName(QStringLiteral("Capture"));
    m_captureButton->setToolTip(
        QStringLiteral("Write every byte the port reads, with its arrival time, to a file"));
    m_testLinkButton = new QPushButton(QStringLiteral("Test &link..."), this);
    m_testLinkButton->setObjectName(QStringLiteral("TestLink"));
    m_testLinkButton->setToolTip(QStringLiteral(
        "A guided check of the whole link in a minute, with a report to keep or post"));
    m_beepOnDropout = new QCheckBox(QStringLiteral("Beep on &dropout"), this);
    m_beepOnDropout->setObjectName(QStringLiteral("BeepOnDropout"));
    m_beepOnDropout->setToolTip(QStringLiteral(
        "Beep at each dropout: wiggle the trainer lead and the plug, and hear where the link "
        "breaks"));
    m_beepOnDropout->setChecked(
        LeadingNumber(m_settings.ReadSetting(Section, "BeepOnDropout", "0")) != 0);
    m_flash = new QLabel(this);
    m_flash->setObjectName(QStringLiteral("DropoutFlash"));
    m_flash->setAutoFillBackground(true);
    m_flash->setMargin(2);
    m_captureStatus = new QLabel(this);
    m_captureStatus->setObjectName(QStringLiteral("CaptureStatus"));
    m_captureStatus->setAccessibleDescription(QStringLiteral("Capture"));
    m_captureStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Two rows, so that the monitor fits beside the main window on a small screen.
    auto* bar = new QVBoxLayout;
    auto* commands = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{spanLabel, m_range, m_freeze,
                                                            m_savePicture, m_captureButton})
        commands->addWidget(control);
    commands->addStretch(1);
    auto* state = new QHBoxLayout;
    state->addWidget(m_testLinkButton);
    state->addWidget(m_beepOnDropout);
    state->addWidget(m_flash);
    state->addWidget(m_captureStatus, 1);
    bar->addLayout(commands);
    bar->addLayout(state);
    // Return presses a focused button or box, as Space does.
    for (QWidget* button : std::initializer_list<QWidget*>{m_freeze, m_savePicture, m_captureButton,
                                                           m_testLinkButton, m_beepOnDropout})
        button->installEventFilter(this);
    return bar;
}

QWidget* LinkMonitor::BuildBelow()
{
    m_figures = new WrappedLabel;
    m_figures->setObjectName(QStringLiteral("Figures"));
    m_figures->setTextFormat(Qt::PlainText);
    m_figures->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapped to the width they have, whole: no box of their own to scroll the verdict away.
    // Tab reaches the figures, to be read and selected from the keyboard.
    m_figures->setFocusPolicy(Qt::StrongFocus);
    // A screen reader reads the figures themselves as the label's name.
    m_figures->setAccessibleDescription(QStringLiteral("Link figures"));
    m_figures->setMinimumWidth(
        m_figures->fontMetrics().horizontalAdvance(QStringLiteral("frame interval: median 00")));

    m_events = new QListWidget;
    m_events->setObjectName(QStringLiteral("Events"));
    m_events->setAccessibleName(QStringLiteral("Link events, newest first"));
    m_events->setToolTip(
        QStringLiteral("A click or Return on an event freezes the trace with the cursor there"));
    m_bytesView = new BytesPane(m_bytes, m_trace);
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("Views"));
    m_tabs->addTab(m_events, QStringLiteral("&Events"));
    m_tabs->addTab(m_bytesView, QStringLiteral("&Bytes"));
    // A line of either view whole at the least width, beside its scroll bar: a Sync240 frame's
    // ten bytes, the longest event.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_bytesView->setMinimumWidth(
        m_bytesView->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000  damaged") +
                                                     QStringLiteral(" FF").repeated(10)) +
        2 * (m_bytesView->frameWidth() +
             static_cast<int>(std::ceil(m_bytesView->document()->documentMargin()))) +
        bar);
    m_events->setMinimumWidth(m_events->fontMetrics().horizontalAdvance(QStringLiteral(
                                  "00:00:00.000 glitch on channel 8: 255 for 2 frames")) +
                              2 * m_events->frameWidth() + 8 + bar);
    // A few lines of either view however long the figures above them run (a note of the port's
    // adds lines): a window without room for them scrolls rather than squeeze them.
    constexpr int LeastLines = 3;
    m_tabs->setMinimumHeight(
        m_tabs->tabBar()->sizeHint().height() +
        LeastLines * m_bytesView->fontMetrics().lineSpacing() +
        2 * (m_bytesView->frameWidth() +
             static_cast<int>(std::ceil(m_bytesView->document()->documentMargin()))));

    m_below = new QWidget(this);
    m_belowLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_below);
    m_belowLayout->setContentsMargins(0, 0, 0, 0);
    m_belowLayout->addWidget(m_figures, 2);
    m_belowLayout->addWidget(m_tabs, 3);
    m_below->installEventFilter(this);
    return m_below;
}

// Side by side where both have their least width, the figures above the views where not.
void LinkMonitor::ArrangeBelow()
{
    const int both = m_figures->minimumWidth() + m_tabs->minimumSizeHint().width() +
                     m_belowLayout->spacing() + m_figures->fontMetrics().averageCharWidth() * 20;
    const auto direction =
        m_below->width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_belowLayout->direction() == direction)
        return;
    m_belowLayout->setDirection(direction);
    const bool stacked = direction == QBoxLayout::TopToBottom;
    m_belowLayout->setStretchFactor(m_figures, stacked ? 0 : 2);
    m_belowLayout->setStretchFactor(m_tabs, 3);
}

void LinkMonitor::Connect()
{
    m_trace.SetFrameListener([this](LinkTrace::TimePoint at) { FrameGathered(at); });
    connect(m_range, &QComboBox::currentIndexChanged, this, [this] {
        m_view->SetSpanSeconds(m_range->currentData().toInt());
        RefreshFigures();
        RefreshDescription();
    });
    connect(m_freeze, &QPushButton::clicked, this, [this] { SetFrozen(!m_view->Frozen()); });
    connect(m_view, &LinkTraceView::FreezeWanted, this, &LinkMonitor::SetFrozen);
    connect(m_view, &LinkTraceView::ViewChanged, this, [this] {
        RefreshDescription();
        ShowCursorInBytes();
        ShowSpanInBox();
    });
    auto* pause = new QShortcut(QKeySequence(Qt::Key_Pause), this);
    connect(pause, &QShortcut::activated, this, [this] { SetFrozen(!m_view->Frozen()); });
    // Keyed only while frozen: a disabled shortcut on Alt+F would still make Freeze's own
    // ambiguous.
    m_resumeKey = new QShortcut(this);
    connect(m_resumeKey, &QShortcut::activated, this, [this] { SetFrozen(false); });
    connect(m_events, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { GoToEvent(item); });
    connect(m_events, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { GoToEvent(item); });
    connect(m_savePicture, &QPushButton::clicked, this, [this] {
        m_files->SavePicture({.Trace = m_view->Picture(),
                              .Colors = m_view->palette(),
                              .Seconds = m_view->ShownSeconds(),
                              .Frozen = m_view->Frozen(),
                              .Figures = m_figures->text()});
    });
    connect(m_captureButton, &QPushButton::clicked, m_files, &MonitorFiles::ToggleCapture);
    connect(m_files, &MonitorFiles::StatusChanged, m_captureStatus, &QLabel::setText);
    // "Stop" takes T: S is the span's.
    connect(m_files, &MonitorFiles::CaptureRunning, this, [this](bool running) {
        m_captureButton->setText(running ? QStringLiteral("S&top") : QStringLiteral("&Capture..."));
    });
    connect(m_testLinkButton, &QPushButton::clicked, this, [this] {
        if (m_testLink)
            m_testLink();
    });
    connect(m_beepOnDropout, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.WriteSettings({{std::string(Section), "BeepOnDropout", on ? "1" : "0"}});
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        TabBarAccessible::PageShown(m_tabs->tabBar());
        RefreshBytes();
    });

    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &LinkMonitor::Refresh);
    m_bytesRefresh.setInterval(1000);
    connect(&m_bytesRefresh, &QTimer::timeout, this, &LinkMonitor::RefreshBytes);
    // The place is stored once the window has stood still for a second.
    m_storeGeometry.setSingleShot(true);
    m_storeGeometry.setInterval(1000);
    connect(&m_storeGeometry, &QTimer::timeout, this, &LinkMonitor::StoreGeometry);
    m_dropoutWatch.setSingleShot(true);
    m_dropoutWatch.setInterval(static_cast<int>(LinkTrace::DropoutGap.count()) + 1);
    connect(&m_dropoutWatch, &QTimer::timeout, this, &LinkMonitor::DropoutBegan);
    m_flashEnd.setSingleShot(true);
    m_flashEnd.setInterval(1500);
    connect(&m_flashEnd, &QTimer::timeout, this, [this] {
        m_flash->clear();
        m_flash->setPalette(QPalette());
    });
}

LinkMonitor::~LinkMonitor()
{
    m_trace.SetFrameListener({});
    m_link.StopGathering();
    m_port.SetReadHook(this, {});
}

void LinkMonitor::Open()
{
    if (!m_placed) {
        Place();
        m_placed = true;
    }
    show();
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

QSize LinkMonitor::sizeHint() const
{
    return m_content->sizeHint();
}

// All of it where the screen has room for that; else no more than the screen, the rest scrolled.
QSize LinkMonitor::minimumSizeHint() const
{
    QSize least = m_content->minimumSizeHint();
    if (const QScreen* where = screen()) {
        const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
        const QMargins frame = Desktop::FrameMargins(isVisible() ? this : main);
        least = least.boundedTo(where->availableGeometry().size().shrunkBy(frame));
    }
    return least;
}

// Where it was last, brought onto a screen whole; else beside the main window where there is
// room. Never larger than the screen's available area. A place the platform never told (a
// Wayland compositor places windows itself) is neither stored nor asked for.
void LinkMonitor::Place()
{
    setMinimumSize(minimumSizeHint());
    const auto number = [this](const char* key) {
        return static_cast<int>(LeadingNumber(m_settings.ReadSetting(Section, key, "")));
    };
    const QSize storedSize(number("Width"), number("Height"));
    const QSize client = storedSize.isValid() && !storedSize.isEmpty()
                             ? storedSize.expandedTo(minimumSizeHint())
                             : sizeHint();
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    // Until it is shown, the window manager's frame is known from the main window's.
    const QMargins frame = Desktop::FrameMargins(main);
    const QSize frameSize = client.grownBy(frame);
    const QList<QRect> areas = Desktop::AvailableAreas();
    const QRect area = main && main->screen() ? main->screen()->availableGeometry()
                                              : areas.value(0, QRect(QPoint(), frameSize));
    QRect place;
    const bool stored = !m_settings.ReadSetting(Section, "Left", "").empty();
    if (stored && Desktop::KnowsWindowPlaces())
        place =
            Desktop::KeptOnScreen(QRect(QPoint(number("Left"), number("Top")), frameSize), areas);
    else if (main && main->isVisible())
        place = Desktop::PlaceBeside(main->frameGeometry(), frameSize,
                                     minimumSizeHint().grownBy(frame), area);
    else
        place = Desktop::KeptOnScreen(QRect(area.topLeft(), frameSize), {area});
    resize(place.size().shrunkBy(frame));
    if (Desktop::KnowsWindowPlaces())
        move(place.topLeft());
    m_stored = QRect(pos(), size());
}

void LinkMonitor::showEvent(QShowEvent* event)
{
    if (!m_trace.Gathering()) {
        m_link.StartGathering(m_clock.Now());
        m_port.SetReadHook(this, [this](QByteArrayView bytes) {
            m_bytes.AddRead(m_clock.Now(), m_link.BytesDecoded(),
                            {reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::size_t>(bytes.size())});
        });
        RebuildBytes();
    }
    QWidget::showEvent(event);
    Refresh();
    m_refresh.start();
}

void LinkMonitor::closeEvent(QCloseEvent* event)
{
    m_files->StopCapture();
    m_refresh.stop();
    m_bytesRefresh.stop();
    m_dropoutWatch.stop();
    SetFrozen(false);
    m_link.StopGathering();
    m_port.SetReadHook(this, {});
    m_storeGeometry.stop();
    StoreGeometry();
    QWidget::closeEvent(event);
}

void LinkMonitor::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        m_storeGeometry.start();
}

void LinkMonitor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_storeGeometry.start();
}

bool LinkMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_below && event->type() == QEvent::Resize)
        ArrangeBelow();

    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LinkMonitor::Refresh()
{
    m_trace.Prune(m_clock.Now());
    RefreshFigures();
    RefreshEvents();
    m_files->RefreshStatus();
    RefreshDescription();
}

void LinkMonitor::RefreshFigures()
{
    if (m_view->Frozen())
        return;
    m_figures->SetText(m_figuresText(std::chrono::seconds(m_view->SpanSeconds())));
}

// The events of what the trace shows, newest first with their clock times; a dropout still
// going on heads them. Frozen, they are the frozen moment's.
void LinkMonitor::RefreshEvents()
{
    const LinkTrace& shown = m_view->Shown();
    const std::deque<LinkTrace::Event>& events = shown.Events();
    std::optional<LinkTrace::TimePoint> open = shown.OpenDropoutSince(m_view->ShownUntil());
    // A device gone is said as such, not as a dropout.
    if (open && !events.empty() && events.back().Kind == LinkTrace::EventKind::DeviceLost &&
        events.back().At >= *open)
        open.reset();
    QString key = QString::number(events.size());
    if (!events.empty())
        key += QStringLiteral(" %1 %2").arg(events.back().WallMs).arg(events.back().Count);
    if (open)
        key += QStringLiteral(" open");
    if (key == m_eventsKey)
        return;
    m_eventsKey = key;
    const QListWidgetItem* selected = m_events->currentItem();
    const QVariant selectedAt = selected ? selected->data(AtRole) : QVariant();
    const QVariant selectedKind = selected ? selected->data(KindRole) : QVariant();
    m_events->clear();
    const auto add = [this](const QString& text, const LinkTrace::Event& event) {
        auto* item = new QListWidgetItem(text, m_events);
        item->setData(AtRole, QVariant::fromValue<qint64>(event.At.time_since_epoch().count()));
        item->setData(KindRole, static_cast<int>(event.Kind));
        item->setData(OffsetRole, QVariant::fromValue<quint64>(event.Offset));
        item->setData(FramesRole, QVariant::fromValue<quint64>(event.Count));
        item->setData(ChannelRole, event.Channel);
        item->setData(ValueRole, event.Value);
    };
    if (open)
        add(ClockTime(shown.WallMsAt(*open)) + QStringLiteral(" dropout going on"),
            {.Kind = LinkTrace::EventKind::Dropout, .At = *open, .End = *open});
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        add(ClockTime(it->WallMs) + QLatin1Char(' ') + QString::fromStdString(LinkEventText(*it)),
            *it);
    // The event looked at stays selected.
    for (int row = 0; selectedAt.isValid() && row < m_events->count(); ++row) {
        if (m_events->item(row)->data(AtRole) == selectedAt &&
            m_events->item(row)->data(KindRole) == selectedKind) {
            m_events->setCurrentRow(row);
            break;
        }
    }
}

// What a screen reader says of the trace: each channel's value in the newest frame shown, and,
// frozen, at the cursor.
void LinkMonitor::RefreshDescription()
{
    const LinkTrace& shown = m_view->Shown();
    QStringList values;
    if (shown.FrameCount() == 0) {
        values << QStringLiteral("no frames");
    } else {
        const LinkTrace::Frame& frame = shown.FrameAt(shown.FrameCount() - 1);
        for (int k = 0; k < 8; ++k)
            values << QStringLiteral("Channel %1: %2")
                          .arg(k + 1)
                          .arg(k < frame.PresentCount
                                   ? QString::number(frame.Values[static_cast<std::size_t>(k)])
                                   : QStringLiteral("absent"));
    }
    QString description = QStringLiteral("Last %1 s%2. %3")
                              .arg(m_view->ShownSeconds())
                              .arg(m_view->Frozen() ? QStringLiteral(", frozen") : QString())
                              .arg(values.join(QStringLiteral(", ")));
    if (m_view->Cursor())
        description += QStringLiteral(". Cursor at ") + m_view->CursorText();
    if (m_view->accessibleDescription() != description)
        m_view->setAccessibleDescription(description);
}

// Live, the lines judged since the last look are appended, while the Bytes view shows; frozen,
// it shows the moment of the freeze, whichever view was chosen then.
void LinkMonitor::RefreshBytes()
{
    const bool showing = isVisible() && m_tabs->currentWidget() == m_bytesView;
    if (!showing || m_view->Frozen()) {
        m_bytesRefresh.stop();
        return;
    }
    if (!m_bytesRefresh.isActive())
        m_bytesRefresh.start();
    m_bytesView->AppendNew(m_view->StrayColor(), m_clock.Now());
}

// Afresh from the record: after a freeze, or as the monitor opens.
void LinkMonitor::RebuildBytes()
{
    m_bytesView->Freeze(nullptr, m_view->StrayColor());
    RefreshBytes();
}

// Frozen: the Bytes view on the frame at the cursor, a glitch's frames marked when an event led
// there.
void LinkMonitor::ShowCursorInBytes()
{
    const LinkTrace::Frame* frame = m_view->CursorFrame();
    if (!frame) {
        m_bytesView->ClearFocus();
        return;
    }
    BytesPane::Focus focus{.Offset = frame->Offset};
    if (m_glitchFocus && m_glitchFocus->Offset == frame->Offset) {
        focus.GlitchFrames = m_glitchFocus->Frames;
        focus.Channel = m_glitchFocus->Channel;
        focus.Value = m_glitchFocus->Value;
    }
    m_bytesView->ShowFrame(focus, m_view->GlitchColor());
}

void LinkMonitor::SetFrozen(bool frozen)
{
    if (frozen == m_view->Frozen())
        return;
    m_view->SetFrozen(frozen);
    m_freeze->setText(frozen ? QStringLiteral("&Resume") : QStringLiteral("&Freeze"));
    m_resumeKey->setKey(frozen ? QKeySequence(Qt::ALT | Qt::Key_F) : QKeySequence());
    m_glitchFocus.reset();
    if (frozen) {
        // The bytes as they stand, those not yet judged too, for whichever view shows them.
        m_frozenBytes = std::make_unique<LinkBytes>(m_bytes);
        m_bytesView->Freeze(m_frozenBytes.get(), m_view->StrayColor());
        RefreshBytes();
        RefreshEvents();
        RefreshDescription();
    } else {
        m_frozenBytes.reset();
        RebuildBytes();
        ShowSpanInBox();
        Refresh();
    }
}

void LinkMonitor::GoToEvent(const QListWidgetItem* item)
{
    if (!item || !item->data(AtRole).isValid())
        return;
    const LinkTrace::TimePoint at{LinkTrace::Clock::duration(item->data(AtRole).toLongLong())};
    const auto kind = static_cast<LinkTrace::EventKind>(item->data(KindRole).toInt());
    std::optional<GlitchFocus> glitch;
    if (kind == LinkTrace::EventKind::Glitch)
        glitch = GlitchFocus{.Offset = item->data(OffsetRole).toULongLong(),
                             .Frames = static_cast<int>(item->data(FramesRole).toULongLong()),
                             .Channel = item->data(ChannelRole).toInt(),
                             .Value = item->data(ValueRole).toInt()};
    // Freezing may list the events afresh: the item is not used after it.
    SetFrozen(true);
    m_glitchFocus = glitch;
    m_view->SetCursor(at);
}

// The span's seconds, or a zoom's below them as an item of its own while it lasts.
void LinkMonitor::ShowSpanInBox()
{
    const int seconds = static_cast<int>(std::lround(m_view->ShownSeconds()));
    const QSignalBlocker quiet(m_range);
    while (m_range->count() > static_cast<int>(std::size(Spans)))
        m_range->removeItem(0);
    int index = m_range->findData(seconds);
    if (index < 0) {
        m_range->insertItem(0, QStringLiteral("%1 s").arg(seconds), seconds);
        index = 0;
    }
    m_range->setCurrentIndex(index);
}

void LinkMonitor::FrameGathered(LinkTrace::TimePoint at)
{
    m_view->FrameArrived(at);
    if (m_beepOnDropout->isChecked())
        m_dropoutWatch.start();
}

// The link broke: a beep to hear it by, and the window says so for a moment.
void LinkMonitor::DropoutBegan()
{
    if (m_beep)
        m_beep();
    QPalette flash = m_flash->palette();
    flash.setColor(QPalette::Window, m_view->DropoutColor());
    flash.setColor(QPalette::WindowText, palette().color(QPalette::Text));
    m_flash->setPalette(flash);
    m_flash->setText(QStringLiteral("Dropout"));
    m_flashEnd.start();
    QApplication::alert(this, 1000);
}

// Its size always; its place only where the platform tells it.
void LinkMonitor::StoreGeometry()
{
    const QRect place(pos(), size());
    if (place == m_stored)
        return;
    m_stored = place;
    const auto text = [](int value) { return NumberText(value); };
    std::vector<ProfileWrite> entries = {{std::string(Section), "Width", text(place.width())},
                                         {std::string(Section), "Height", text(place.height())}};
    if (Desktop::KnowsWindowPlaces()) {
        entries.insert(entries.begin(), {{std::string(Section), "Left", text(place.x())},
                                         {std::string(Section), "Top", text(place.y())}});
    }
    m_settings.WriteSettings(entries);
}
