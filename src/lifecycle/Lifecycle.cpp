/*
 * Runs the serial port's life. StartUp reads the stored settings into the port fields, reverse
 * boxes, modes and channel calibration, then applies them to the port and opens it.
 * ApplyPortSelection does the same for a new choice and stores it, and ShutDown closes the port
 * and writes the settings back. Opening goes through PortRecovery, whose Lost, Reopened and
 * StillWaiting signals rewrite the status line. m_waitingToolTip is set by OnLost, extended in
 * OnStillWaiting and cleared by OnReopened.
 */
#include "lifecycle/Lifecycle.h"

#include "link/NumberText.h"
#include "port/PortSetup.h"
#include "port/SystemAccessFacts.h"
#include "settings/StoredSettings.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace StoredSettings;

namespace {

// Converts byte for byte as Latin-1, so each byte of a setting maps to exactly one character.
QString Latin1(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Appended to a failure's reason while recovery keeps retrying.
const QString TriedAgain = QStringLiteral("\nVerbanel tries again every second.");

} // namespace

Lifecycle::Lifecycle(ProfileFile& settings, SerialPort& port, ChannelStats& stats,
                     PortFields& fields, LifecycleView& view)
    : m_settings(settings), m_port(port), m_stats(stats), m_fields(fields), m_view(view),
      m_recovery(port, &port)
{
    // The recovery as the connections' context: they end with this object.
    QObject::connect(&m_recovery, &PortRecovery::Lost, &m_recovery, [this] { OnLost(); });
    QObject::connect(&m_recovery, &PortRecovery::Reopened, &m_recovery, [this] { OnReopened(); });
    QObject::connect(&m_recovery, &PortRecovery::StillWaiting, &m_recovery,
                     [this] { OnStillWaiting(); });
}

// A settings step that fails is reported with no reason; one that succeeds says nothing.
void Lifecycle::Step(bool succeeded)
{
    if (!succeeded)
        PortFailureReport(QString());
}

void Lifecycle::PortStep(bool succeeded)
{
    if (succeeded)
        return;
    // A stale lock that an open removed before failing for another reason is said all the same.
    QString reason = FailureReason();
    if (!m_port.OpenNote().isEmpty())
        reason += QLatin1Char('\n') + m_port.OpenNote();
    PortFailureReport(reason);
}

QString Lifecycle::FailureReason() const
{
    return SystemAccessFacts::FailureReason(m_port.LastError(), m_port.LockDirectories(),
                                            m_port.AliasDirectories());
}

std::string Lifecycle::Read(std::string_view section, std::string_view key,
                            std::string_view defaultValue) const
{
    return m_settings.ReadSetting(section, key, defaultValue);
}

QString Lifecycle::PortStatusText() const
{
    return QStringLiteral(" Comms Port %1: %2")
        .arg(Latin1(NumberText(m_port.CommPort())), Latin1(m_fields.PortSettingsText()));
}

QString Lifecycle::DeviceLostText() const
{
    return QStringLiteral(" Comms Port %1: device lost, waiting for it")
        .arg(Latin1(NumberText(m_port.CommPort())));
}

QString Lifecycle::FailureText() const
{
    return QStringLiteral("Unable to open COM %1!").arg(Latin1(FieldText(m_fields.PortNumber)));
}

// Sets the failure text with the reason as its second part, then beeps.
void Lifecycle::PortFailureReport(const QString& reason)
{
    m_view.SetStatusText(FailureText(), reason);
    m_view.Beep();
}

int Lifecycle::CommPortNumber() const
{
    // As a whole number; one beyond an int's range is offered at the limit, which the port refuses.
    const double number = std::round(FieldNumber(m_fields.PortNumber));
    // For example, 3.6 gives 4, and 1e12 gives 2147483647 instead of a cast out of range.
    const double limited = std::clamp<double>(number, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max());
    return static_cast<int>(limited);
}

void Lifecycle::StartUp()
{
    m_fields.PortNumber = PortNumberFrom(Read(PortSection, PortKey, PortDefault));

    for (const bool taken : m_fields.TakeSettings(Read(PortSection, SettingsKey, SettingsDefault)))
        Step(taken);
    // Taken after TakeSettings, so the port is set up with the settings as read.
    const QString workingSettings = Latin1(m_fields.PortSettingsText());

    // Reverse boxes 1 to 4; a value the view cannot take is reported like any failed step.
    for (int box = 1; box <= 4; ++box)
        Step(m_view.SetReverseValue(
            box, ReverseStateFrom(Read(ReverseSection, ReverseKey(box), ReverseDefault))));

    if (ModeSelectedFrom(Read(ModeSection, Mode1Key, Mode1Default)))
        m_view.SelectMode(1);
    if (ModeSelectedFrom(Read(ModeSection, Mode2Key, Mode2Default)))
        m_view.SelectMode(2);

    // Channels 1 to 8 are stored at indexes 0 to 7.
    for (int channel = 1; channel <= 8; ++channel) {
        const auto k = static_cast<std::size_t>(channel - 1);
        m_stats.ChMin[k] = CalibrationFrom(Read(CalibrationSection, MinKey(channel), MinDefault));
        m_stats.ChMax[k] = CalibrationFrom(Read(CalibrationSection, MaxKey(channel), MaxDefault));
    }

    // Each of the port's steps is a step of start-up: a failing one is reported at once.
    const PortSetup setup{
        .PortNumber = CommPortNumber(), .Settings = workingSettings, .InputLen = 1};
    // The kind of step is ignored; only whether it succeeded reaches PortStep.
    setup.Apply(m_port, [this](PortSetup::Step, bool succeeded) { PortStep(succeeded); });
    m_view.ShowSplash();
    m_view.SetStatusText(PortStatusText(), QString());
    // Opened after the status line shows the port's settings, so a failure report replaces that
    // text.
    OpenStep();
    m_view.RepaintNow();
}

void Lifecycle::OpenStep()
{
    if (m_recovery.Open()) {
        m_view.PortOpened();
        return;
    }
    const QString reason = FailureReason();
    // Waiting means recovery keeps retrying, so the report says so.
    const bool waiting = m_recovery.CurrentState() == PortRecovery::State::Waiting;
    PortFailureReport(waiting ? reason + TriedAgain : reason);
}

void Lifecycle::OnLost()
{
    const QString gone = m_recovery.GoneDevice();
    const QString awaited = m_recovery.Awaited();
    // If the gone device is A and the awaited one is B, it reads "A (B)"; when the two match or A
    // is empty, it reads just "B".
    const QString device =
        gone == awaited || gone.isEmpty() ? awaited : QStringLiteral("%1 (%2)").arg(gone, awaited);
    const QString goneAt =
        QStringLiteral("%1 went away at %2.")
            .arg(device, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    // In the Gone state nothing waits for the device, so the text points to Settings instead.
    if (m_recovery.CurrentState() == PortRecovery::State::Gone) {
        m_view.SetStatusText(
            QStringLiteral(" Comms Port %1: device lost")
                .arg(Latin1(NumberText(m_port.CommPort()))),
            goneAt + QStringLiteral("\nA pseudo-terminal does not come back: choose a port in "
                                    "Settings > Comms..."));
        return;
    }
    // Kept for OnStillWaiting, which builds on it while the device stays away.
    m_waitingToolTip = goneAt + QStringLiteral("\nIt opens again as soon as it is back.");
    m_view.SetStatusText(DeviceLostText(), m_waitingToolTip);
}

void Lifecycle::OnReopened()
{
    m_waitingToolTip.clear();
    m_view.SetStatusText(PortStatusText(), QString());
    m_view.PortOpened();
}

void Lifecycle::OnStillWaiting()
{
    const QString reason = FailureReason();
    // When no device is awaited, the retry is shown as a failure to open, with the reason worked
    // out again.
    if (m_recovery.Awaited().isEmpty()) {
        // The reason worked out afresh, so that a freed lock or a granted group shows at once;
        // a retry makes no sound.
        m_view.SetStatusText(FailureText(), reason + TriedAgain);
        return;
    }
    // Back, but not ready yet (udev may still be setting its group).
    m_view.SetStatusText(DeviceLostText(), m_waitingToolTip +
                                               QStringLiteral("\nIt is back but does not open "
                                                              "yet: ") +
                                               reason);
}

void Lifecycle::ShutDown()
{
    // Recovery stops before the port is closed, and the settings are written afterwards from the
    // view's reverse values and modes and the channel limits.
    m_recovery.Stop();
    // Each step that fails is skipped silently.
    (void)m_port.SetRTSEnable(false);
    (void)m_port.SetDTREnable(false);
    (void)m_port.SetPortOpen(false);
    const std::array<int, 4> reverse = {m_view.ReverseValue(1), m_view.ReverseValue(2),
                                        m_view.ReverseValue(3), m_view.ReverseValue(4)};
    m_settings.WriteSettings(ShutdownWrites(reverse, m_view.ModeSelected(1), m_view.ModeSelected(2),
                                            m_stats.ChMin, m_stats.ChMax));
    m_view.EndProgram();
}

void Lifecycle::ApplyPortSelection(const PortSelection& selection,
                                   const std::function<void()>& hideDialog)
{
    m_fields.PortBaud = LeadingNumber(selection.Baud);
    m_fields.PortParity = selection.Parity;
    m_fields.PortDataBits = LeadingNumber(selection.DataBits);
    m_fields.PortStopBits = LeadingNumber(selection.StopBits);
    m_fields.PortNumber = LeadingNumber(selection.Port);
    QString settingsText = Latin1(m_fields.PortSettingsText());
    hideDialog();
    // The user's choice replaces whatever was awaited.
    m_recovery.Stop();

    // Asking whether the port is open cannot fail here; closing a closed port is no failure.
    PortStep(m_port.SetPortOpen(false));
    PortStep(m_port.SetCommPort(CommPortNumber()));
    PortStep(m_port.SetSettings(settingsText));
    m_view.SetStatusText(PortStatusText(), QString());
    OpenStep();
    // Read back from the port after the open attempt, so the stored settings are what the port
    // holds, not the text it was given.
    settingsText = m_port.Settings();

    const std::string settingsValue = settingsText.toLatin1().toStdString();
    // Stored after the open attempt, whether or not that attempt succeeded.
    m_settings.WriteSetting(PortSection, PortKey, FieldText(m_fields.PortNumber));
    m_settings.WriteSetting(PortSection, SettingsKey, settingsValue);
}
