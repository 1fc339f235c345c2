/*
 * Runs the program's start-up, shutdown and port reselection. Form_Load reads the stored profile
 * into the port fields, view and calibration, then sets up and opens the serial port. FExit_Click
 * closes the port and writes the view's state and calibration back. ApplyPortSelection reopens the
 * port with the dialog's choices and stores them. A failed step sets the status text and beeps;
 * port failures also carry the port's error and advice.
 */
#include "Lifecycle.h"

#include "NumberText.h"
#include "StoredSettings.h"
#include "serial/AccessDiagnosis.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace StoredSettings;

namespace {

QString Latin1(const std::string& text)
{
    // Each byte becomes one character.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QString PortFailureReason(const CommError& error)
{
    const QString advice = AccessAdvice(error);
    // The advice follows the error on its own line; with no advice, the error text stands alone.
    return advice.isEmpty() ? error.Text : error.Text + QLatin1Char('\n') + advice;
}

Lifecycle::Lifecycle(ProfileFile& settings, SerialPort& port, ChannelStats& stats,
                     PortFields& fields, LifecycleView& view)
    : m_settings(settings), m_port(port), m_stats(stats), m_fields(fields), m_view(view)
{
}

void Lifecycle::Step(bool succeeded)
{
    // A failure outside the port is reported with no reason text.
    if (!succeeded)
        PortFailureReport(QString());
}

void Lifecycle::PortStep(bool succeeded)
{
    if (!succeeded)
        PortFailureReport(PortFailureReason(m_port.LastError()));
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

void Lifecycle::PortFailureReport(const QString& reason)
{
    // The shown number is the field's rather than the port's, so a number the port refused still
    // appears.
    m_view.SetStatusText(
        QStringLiteral("Unable to open COM %1!").arg(Latin1(FieldText(m_fields.PortNumber))),
        reason);
    m_view.Beep();
}

bool Lifecycle::SetCommPortToPortNumber()
{
    // As a whole number; one beyond an int's range is offered at the limit, which the port refuses.
    const double number = std::round(FieldNumber(m_fields.PortNumber));
    // For example, a field of 3.6 rounds to 4, and 3e9 becomes 2147483647.
    const double limited = std::clamp<double>(number, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max());
    return m_port.SetCommPort(static_cast<int>(limited));
}

void Lifecycle::Form_Load()
{
    m_fields.PortNumber = PortNumberFrom(Read(PortSection, PortKey, PortDefault));

    // Each false flag from TakeSettings is reported as a failure.
    for (const bool taken : m_fields.TakeSettings(Read(PortSection, SettingsKey, SettingsDefault)))
        Step(taken);
    // The text is taken after TakeSettings, so the port gets the settings the fields now hold.
    const QString workingSettings = Latin1(m_fields.PortSettingsText());

    for (int box = 1; box <= 4; ++box)
        Step(m_view.SetReverseState(
            box, ReverseStateFrom(Read(ReverseSection, ReverseKey(box), ReverseDefault))));

    if (ModeSelectedFrom(Read(ModeSection, Mode1Key, Mode1Default)))
        m_view.SelectMode(1);
    if (ModeSelectedFrom(Read(ModeSection, Mode2Key, Mode2Default)))
        m_view.SelectMode(2);

    for (int channel = 1; channel <= 8; ++channel) {
        const auto k = static_cast<std::size_t>(channel - 1);
        m_stats.ChMin[k] = CalibrationFrom(Read(CalibrationSection, MinKey(channel), MinDefault));
        m_stats.ChMax[k] = CalibrationFrom(Read(CalibrationSection, MaxKey(channel), MaxDefault));
    }

    // Each property is set before the open, and a failure does not stop the next step. With
    // RThreshold 1 and InputLen 1, the handler runs once per received byte and reads one byte.
    PortStep(m_port.SetRThreshold(1));
    PortStep(SetCommPortToPortNumber());
    PortStep(m_port.SetSettings(workingSettings));
    PortStep(m_port.SetInputLen(1));
    PortStep(m_port.SetRTSEnable(true));
    PortStep(m_port.SetDTREnable(false));
    m_view.ShowSplash();
    // The status is set before the open, so a failed open's report replaces it.
    m_view.SetStatusText(PortStatusText(), QString());
    PortStep(m_port.SetPortOpen(true));
    m_view.RepaintNow();
}

void Lifecycle::FExit_Click()
{
    // Each step that fails is skipped silently.
    (void)m_port.SetRTSEnable(false);
    (void)m_port.SetDTREnable(false);
    (void)m_port.SetPortOpen(false);
    // The view's state is read after the port is closed and written in one batch.
    const std::array<int, 4> reverse = {m_view.ReverseState(1), m_view.ReverseState(2),
                                        m_view.ReverseState(3), m_view.ReverseState(4)};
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
    // The text is built from the fields before the dialog is hidden and the port is touched.
    QString settingsText = Latin1(m_fields.PortSettingsText());
    hideDialog();

    // Asking whether the port is open cannot fail here; closing a closed port is no failure.
    PortStep(m_port.SetPortOpen(false));
    PortStep(SetCommPortToPortNumber());
    PortStep(m_port.SetSettings(settingsText));
    m_view.SetStatusText(PortStatusText(), QString());
    PortStep(m_port.SetPortOpen(true));
    // The settings are re-read from the port. A set either takes effect or changes nothing, so the
    // stored text is what the port actually holds.
    settingsText = m_port.Settings();

    const std::string settingsValue = settingsText.toLatin1().toStdString();
    // The port number is stored from the field even when the port refused it.
    m_settings.WriteSetting(PortSection, PortKey, FieldText(m_fields.PortNumber));
    m_settings.WriteSetting(PortSection, SettingsKey, settingsValue);
}
