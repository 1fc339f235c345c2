// Start-up, shutdown and the port dialog's Ok on their own: the real settings file, the real
// serial port on a pseudo-terminal, and a view that records what the windows would be told.
#include "lifecycle/Lifecycle.h"
#include "settings/StoredSettings.h"
#include "support/Controls.h"
#include "support/EventLoop.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/SettingsFolder.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace {

// What the windows would show and do, as start-up, shutdown and Ok leave it.
class RecordingView : public LifecycleView
{
public:
    std::array<int, 4> Reverse{};
    bool Mode1 = false;
    bool Mode2 = false;
    QString Status = QStringLiteral("Label1");
    QString ToolTip;
    int Beeps = 0;
    int Splashes = 0;
    int PortOpens = 0;
    int Ends = 0;

    bool SetReverseValue(int channel, double value) override
    {
        if (value != 0 && value != 1 && value != 2)
            return false;
        Reverse[static_cast<std::size_t>(channel - 1)] = static_cast<int>(value);
        return true;
    }
    int ReverseValue(int channel) const override
    {
        return Reverse[static_cast<std::size_t>(channel - 1)];
    }
    void SelectMode(int option) override
    {
        Mode1 = option == 1;
        Mode2 = option == 2;
    }
    bool ModeSelected(int option) const override { return option == 1 ? Mode1 : Mode2; }
    void SetStatusText(const QString& text, const QString& toolTip) override
    {
        Status = text;
        ToolTip = toolTip;
    }
    void PortOpened() override { ++PortOpens; }
    void ShowSplash() override { ++Splashes; }
    void RepaintNow() override {}
    void Beep() override { ++Beeps; }
    void EndProgram() override { ++Ends; }
};

// The steps with everything they hold; port 1 leads to `port1`, a pseudo-terminal unless given.
struct Program
{
    Program(const SettingsFolder& folder, const QString& port1)
        : Settings(folder.FilePath()), Steps(Settings, Port, Stats, Fields, View)
    {
        Port.SetDeviceLookup([port1](int n) { return n == 1 ? port1 : QString(); });
    }

    ProfileFile Settings;
    SerialPort Port;
    ChannelStats Stats;
    PortFields Fields;
    RecordingView View;
    Lifecycle Steps;
};

// A stored file in; what start-up shows and opens, and what exit then stores, out.
struct StartCase
{
    const char* Name;
    const char* Stored;
    bool PortPresent;
    int Beeps;
    const char* Status;
    bool ToolTip; // a reason given with the status
    bool Open;
    const char* Settings; // of the port, as it holds them
    std::array<int, 4> Reverse;
    bool Mode1;
    bool Mode2;
    const char* StoredAfterExit; // part of the file after exit
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.Name;
}

const char* const DefaultKeys =
    "[Reverse Settings]\nChannel1=0\nChannel2=0\nChannel3=0\nChannel4=0\n"
    "[Mode Settings]\nMode1=True\nMode2=False\n[Calibration]\nCh1Min=1000\nCh1Max=0\n"
    "Ch2Min=1000\nCh2Max=0\nCh3Min=1000\nCh3Max=0\nCh4Min=1000\nCh4Max=0\nCh5Min=1000\n"
    "Ch5Max=0\nCh6Min=1000\nCh6Max=0\nCh7Min=1000\nCh7Max=0\nCh8Min=1000\nCh8Max=0\n";

const StartCase StartCases[] = {
    {"FirstStart",
     "",
     true,
     0,
     " Comms Port 1: 19200,N,8,1",
     false,
     true,
     "19200,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     DefaultKeys},
    // A Reverse box refuses 7 and keeps its state; "1x" is 1.
    {"ReverseRefused",
     "[Reverse Settings]\nChannel3=7\nChannel2=1x\n",
     true,
     1,
     " Comms Port 1: 19200,N,8,1",
     false,
     true,
     "19200,N,8,1",
     {0, 1, 0, 0},
     true,
     false,
     "[Reverse Settings]\nChannel3=0\nChannel2=1\nChannel1=0\nChannel4=0\n"},
    // Two field steps fail, then the port refuses the rebuilt ",,6,0" and keeps the settings it
    // had (the component's own 9600,N,8,1).
    {"SettingsTooShort",
     "[Port Settings]\nSettings=9600\n",
     true,
     3,
     " Comms Port 1: ,,6,0",
     false,
     true,
     "9600,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     "[Port Settings]\nSettings=9600\n"},
    {"SettingsEmpty",
     "[Port Settings]\nSettings=\n",
     true,
     5,
     " Comms Port 1: ,,,",
     false,
     true,
     "9600,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     "Settings=\n"},
    // Port 0 is refused; the port keeps its number 1 and that one opens.
    {"PortRefused",
     "[Port Settings]\nPort=x\n",
     true,
     1,
     " Comms Port 1: 19200,N,8,1",
     false,
     true,
     "19200,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     "Port=x\n"},
    {"OnlyTheFirstDigitOfThePort",
     "[Port Settings]\nPort=12\nSettings=9600,n,8,1\n",
     true,
     0,
     " Comms Port 1: 9600,N,8,1",
     false,
     true,
     "9600,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     "Settings=9600,n,8,1\n"},
    // Port 0 refused (one beep), port 1 kept and failed to open (another): the report names 0.
    {"PortThatCannotOpen",
     "[Port Settings]\nPort=x\n",
     false,
     2,
     "Unable to open COM 0!",
     true,
     false,
     "19200,N,8,1",
     {0, 0, 0, 0},
     true,
     false,
     DefaultKeys},
    // Both modes select: Mode 2 wins. A silent run stores the calibration it read.
    {"SilentRunStoresWhatItRead",
     "[Calibration]\nCh1Min= 12.5\nCh1Max=200\nCh2Min=abc\n[Mode Settings]\nMode1=true\nMode2=T\n",
     true,
     0,
     " Comms Port 1: 19200,N,8,1",
     false,
     true,
     "19200,N,8,1",
     {0, 0, 0, 0},
     false,
     true,
     "Ch1Min=12.5\nCh1Max=200\nCh2Min=0\nCh2Max=0\n"},
    {"NeitherMode",
     "[Mode Settings]\nMode1=False\nMode2=1\n",
     true,
     0,
     " Comms Port 1: 19200,N,8,1",
     false,
     true,
     "19200,N,8,1",
     {0, 0, 0, 0},
     false,
     false,
     "[Mode Settings]\nMode1=False\nMode2=False\n"},
};

class StartUpAndExit : public testing::TestWithParam<StartCase>
{
protected:
    Pty pty;
    SettingsFolder folder;
};

TEST_P(StartUpAndExit, ShowOpenAndStoreAsTheFileSays)
{
    const StartCase& c = GetParam();
    folder.Write(c.Stored);
    Program program(folder, c.PortPresent ? pty.SlavePath() : QStringLiteral("/dev/verbanel-x"));
    RecordingView& view = program.View;
    program.Steps.StartUp();

    EXPECT_EQ(view.Splashes, 1);
    EXPECT_EQ(view.Beeps, c.Beeps);
    EXPECT_EQ(view.Status, QString::fromLatin1(c.Status));
    EXPECT_EQ(!view.ToolTip.isEmpty(), c.ToolTip) << view.ToolTip.toStdString();
    EXPECT_EQ(program.Port.PortOpen(), c.Open);
    EXPECT_EQ(view.PortOpens, c.Open ? 1 : 0);
    EXPECT_EQ(program.Port.Settings(), QString::fromLatin1(c.Settings));
    EXPECT_EQ(program.Port.RThreshold(), 1);
    EXPECT_EQ(program.Port.InputLen(), 1);
    EXPECT_TRUE(program.Port.RTSEnable());
    EXPECT_FALSE(program.Port.DTREnable());
    EXPECT_EQ(view.Reverse, c.Reverse);
    EXPECT_EQ(view.Mode1, c.Mode1);
    EXPECT_EQ(view.Mode2, c.Mode2);

    program.Steps.ShutDown();
    EXPECT_EQ(view.Ends, 1);
    EXPECT_FALSE(program.Port.PortOpen());
    EXPECT_FALSE(program.Port.RTSEnable());
    const QByteArray stored = folder.Read();
    EXPECT_TRUE(stored.contains(c.StoredAfterExit)) << stored.toStdString();
    // Exit never writes the port keys.
    EXPECT_EQ(stored.contains("[Port Settings]"), QByteArray(c.Stored).contains("[Port Settings]"));
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, StartUpAndExit, testing::ValuesIn(StartCases),
                         [](const testing::TestParamInfo<StartCase>& row) {
                             return std::string(row.param.Name);
                         });

// The port dialog's Ok: a selection in; the port, the status line and the two stored keys out.
struct OkCase
{
    const char* Name;
    const char* Stored;
    Lifecycle::PortSelection Selection;
    bool PortPresent;
    int Beeps; // start-up's and Ok's
    const char* Status;
    bool Open;
    const char* StoredStart;
};

void PrintTo(const OkCase& c, std::ostream* os)
{
    *os << c.Name;
}

const OkCase OkCases[] = {
    // A pseudo-terminal takes no parity or short characters, so two stop bits show the fields
    // that Ok carries over unchanged.
    {"ReopensAndStoresBothKeys",
     "[Port Settings]\nSettings=19200,N,8,2\n",
     {"9600", "N", "8", "2", "1"},
     true,
     0,
     " Comms Port 1: 9600,N,8,2",
     true,
     "[Port Settings]\nSettings=9600,N,8,2\nPort=1\n"},
    // A port that cannot open: reported, and the choice stored all the same.
    {"StoresAPortThatCannotOpen",
     "[Port Settings]\nSettings=19200,e,7,2\n",
     {"19200", "E", "7", "2", "4"},
     false,
     2,
     "Unable to open COM 4!",
     false,
     "[Port Settings]\nSettings=19200,E,7,2\nPort=4\n"},
    // The port refuses a number beyond its range: the report, then the status line shows the
    // number it kept, and that port opens again.
    {"PortNumberRefused",
     "",
     {"19200", "N", "8", "1", "300"},
     true,
     1,
     " Comms Port 1: 19200,N,8,1",
     true,
     "[Port Settings]\nPort=300\nSettings=19200,N,8,1\n"},
};

class PortDialogOk : public testing::TestWithParam<OkCase>
{
protected:
    Pty pty;
    SettingsFolder folder;
};

TEST_P(PortDialogOk, ReopensReportsAndStores)
{
    const OkCase& c = GetParam();
    folder.Write(c.Stored);
    Program program(folder, c.PortPresent ? pty.SlavePath() : QStringLiteral("/dev/verbanel-x"));
    program.Steps.StartUp();
    bool hidden = false;
    program.Steps.ApplyPortSelection(c.Selection, [&] {
        hidden = true;
        // Hidden before the port closes.
        EXPECT_EQ(program.Port.PortOpen(), c.PortPresent);
    });
    EXPECT_TRUE(hidden);
    EXPECT_EQ(program.View.Beeps, c.Beeps);
    EXPECT_EQ(program.View.Status, QString::fromLatin1(c.Status))
        << program.View.ToolTip.toStdString();
    EXPECT_EQ(program.Port.PortOpen(), c.Open);
    EXPECT_TRUE(folder.Read().startsWith(c.StoredStart)) << folder.Read().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, PortDialogOk, testing::ValuesIn(OkCases),
                         [](const testing::TestParamInfo<OkCase>& row) {
                             return std::string(row.param.Name);
                         });

// What can happen to the port while the program runs, and what it then does and says. Each row
// starts the program with port 1 as given, then takes its steps in turn, calling the recovery's
// Tick where the one-second timer would.
enum class Port1
{
    Link,    // a name of the user's (a symbolic link) leading to a pseudo-terminal
    PtyPath, // the pseudo-terminal's own path
    Missing, // a link leading nowhere yet
    Busy,    // the pseudo-terminal, held by another program
    SimPty,  // the simulator's pseudo-terminal, by its own path
    SimLink, // a link leading to the simulator's pseudo-terminal
};

enum class Action
{
    Unplug,      // the device goes away, its link with it
    Tick,        // the recovery's one-second look
    Replug,      // the link leads to a new pseudo-terminal
    PlugNotOpen, // the link leads to something that is there but does not open yet
    FreeHolder,  // the other program ends
    EndSim,      // the simulator serving port 1 ends; a link to its terminal stays
    OtherSim,    // another simulator starts, and the link leads to its pseudo-terminal
    CommsOk,     // the port dialog's Ok, port 1 chosen again
    Exit,        // File > Exit
};

struct RecoveryStep
{
    Action Do;
    PortRecovery::State State;
    const char* Status;
    const char* ToolTipHas; // part of the tooltip, or nullptr for none to check
};

struct RecoveryCase
{
    const char* Name;
    Port1 Start;
    std::vector<RecoveryStep> Steps;
    int PortOpens; // start-up's open and every reopening
    int Beeps;     // start-up's only: trying again makes no sound
};

void PrintTo(const RecoveryCase& c, std::ostream* os)
{
    *os << c.Name;
}

using State = PortRecovery::State;
constexpr const char* Lost = " Comms Port 1: device lost, waiting for it";
constexpr const char* Opened = " Comms Port 1: 19200,N,8,1";
constexpr const char* Unable = "Unable to open COM 1!";

const RecoveryCase RecoveryCases[] = {
    {"LostStillWaitingAndBack",
     Port1::Link,
     {{Action::Unplug, State::Waiting, Lost, "It opens again as soon as it is back."},
      {Action::Tick, State::Waiting, Lost, "It opens again as soon as it is back."},
      {Action::Replug, State::Waiting, Lost, nullptr},
      {Action::Tick, State::Open, Opened, nullptr}},
     2,
     0},
    // udev may still be setting the group of a re-plugged adapter.
    {"BackButNotYetOpenable",
     Port1::Link,
     {{Action::Unplug, State::Waiting, Lost, nullptr},
      {Action::PlugNotOpen, State::Waiting, Lost, nullptr},
      {Action::Tick, State::Waiting, Lost, "It is back but does not open yet: "},
      {Action::Replug, State::Waiting, Lost, nullptr},
      {Action::Tick, State::Open, Opened, nullptr}},
     2,
     0},
    // Its number goes to the next terminal opened, which is somebody else's: its own path is not
    // awaited even while its program runs.
    {"APseudoTerminalByItsOwnPathGoneForGood",
     Port1::PtyPath,
     {{Action::Unplug, State::Gone, " Comms Port 1: device lost",
       "A pseudo-terminal does not come back"},
      {Action::Tick, State::Gone, " Comms Port 1: device lost", nullptr}},
     1,
     0},
    {"APseudoTerminalGoneForGood",
     Port1::SimPty,
     {{Action::EndSim, State::Gone, " Comms Port 1: device lost",
       "A pseudo-terminal does not come back"},
      {Action::OtherSim, State::Gone, " Comms Port 1: device lost", nullptr},
      {Action::Tick, State::Gone, " Comms Port 1: device lost", nullptr}},
     1,
     0},
    // Whatever name led to it: a link (socat's, say) that now leads to another program's
    // terminal is never opened.
    {"ALinkedPseudoTerminalGoneForGood",
     Port1::SimLink,
     {{Action::EndSim, State::Gone, " Comms Port 1: device lost",
       "A pseudo-terminal does not come back"},
      {Action::OtherSim, State::Gone, " Comms Port 1: device lost", nullptr},
      {Action::Tick, State::Gone, " Comms Port 1: device lost", nullptr}},
     1,
     0},
    // The program serving the terminal still runs: only a terminal it serves is the port back.
    {"ALinkToAnotherProgramsTerminalIsNotOpened",
     Port1::Link,
     {{Action::Unplug, State::Waiting, Lost, nullptr},
      {Action::OtherSim, State::Waiting, Lost, nullptr},
      {Action::Tick, State::Waiting, Lost, "It opens again as soon as it is back."},
      {Action::Replug, State::Waiting, Lost, nullptr},
      {Action::Tick, State::Open, Opened, nullptr}},
     2,
     0},
    {"CommsOkDuringTheWait",
     Port1::Link,
     {{Action::Unplug, State::Waiting, Lost, nullptr},
      {Action::Replug, State::Waiting, Lost, nullptr},
      {Action::CommsOk, State::Open, Opened, nullptr},
      {Action::Tick, State::Open, Opened, nullptr}},
     2,
     0},
    {"ExitDuringTheWait",
     Port1::Link,
     {{Action::Unplug, State::Waiting, Lost, nullptr},
      {Action::Exit, State::Stopped, Lost, nullptr},
      {Action::Replug, State::Stopped, Lost, nullptr},
      {Action::Tick, State::Stopped, Lost, nullptr}},
     1,
     0},
    // Started before the adapter was plugged in.
    {"MissingAtStartThenPlugged",
     Port1::Missing,
     {{Action::Tick, State::Waiting, Unable, "no such device"},
      {Action::Replug, State::Waiting, Unable, "Verbanel tries again every second."},
      {Action::Tick, State::Open, Opened, nullptr}},
     1,
     1},
    {"BusyAtStartThenFreed",
     Port1::Busy,
     {{Action::Tick, State::Waiting, Unable, "(verbanel-log)"},
      {Action::FreeHolder, State::Waiting, Unable, nullptr},
      {Action::Tick, State::Open, Opened, nullptr}},
     1,
     1},
};

class PortRecoveryTable : public testing::TestWithParam<RecoveryCase>
{
protected:
    // Points the link at `target`, as udev renames a re-plugged device.
    void PointLinkAt(const QString& target)
    {
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
    }

    SettingsFolder folder;
    const QString link = folder.Dir() + QStringLiteral("/adapter");
    Pty pty;
    std::unique_ptr<Pty> replugged;
    QProcess holder;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SimProcess> otherSim;
};

TEST_P(PortRecoveryTable, SaysWhatHappensAndOpensAgain)
{
    const RecoveryCase& c = GetParam();
    if (c.Start == Port1::SimPty || c.Start == Port1::SimLink) {
        sim = std::make_unique<SimProcess>();
        ASSERT_FALSE(sim->Device().isEmpty());
    }
    if (c.Start == Port1::Link)
        PointLinkAt(pty.SlavePath());
    if (c.Start == Port1::SimLink)
        PointLinkAt(sim->Device());
    if (c.Start == Port1::Busy) {
        holder.start(QStringLiteral(VERBANEL_LOG_PATH), {pty.SlavePath()});
        ASSERT_TRUE(holder.waitForReadyRead(5000)); // its CSV header: the port is open
    }
    folder.Write("; the user's own line\n");
    const QByteArray stored = folder.Read();
    const bool byLink =
        c.Start == Port1::Link || c.Start == Port1::Missing || c.Start == Port1::SimLink;
    Program program(folder, byLink                     ? link
                            : c.Start == Port1::SimPty ? sim->Device()
                                                       : pty.SlavePath());
    program.Steps.StartUp();
    PortRecovery& recovery = *Control<PortRecovery>(&program.Port, QStringLiteral("PortRecovery"));

    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
        const RecoveryStep& step = c.Steps[i];
        switch (step.Do) {
        case Action::Unplug:
            pty.CloseMaster();
            QFile::remove(link);
            ASSERT_TRUE(WaitUntil([&] { return recovery.CurrentState() != State::Open; }, 2000));
            break;
        case Action::Tick:
            recovery.Tick();
            break;
        case Action::Replug:
            replugged = std::make_unique<Pty>();
            PointLinkAt(replugged->SlavePath());
            break;
        case Action::PlugNotOpen:
            // There, but no terminal: opening it fails as a device still being set up does.
            PointLinkAt(folder.FilePath());
            break;
        case Action::EndSim:
            sim->Stop();
            ASSERT_TRUE(WaitUntil([&] { return recovery.CurrentState() != State::Open; }, 2000));
            break;
        case Action::OtherSim:
            otherSim = std::make_unique<SimProcess>();
            ASSERT_FALSE(otherSim->Device().isEmpty());
            PointLinkAt(otherSim->Device());
            break;
        case Action::FreeHolder:
            holder.terminate();
            ASSERT_TRUE(holder.waitForFinished(5000));
            break;
        case Action::CommsOk:
            program.Steps.ApplyPortSelection({"19200", "N", "8", "1", "1"}, [] {});
            break;
        case Action::Exit:
            program.Steps.ShutDown();
            break;
        }
        EXPECT_EQ(recovery.CurrentState(), step.State) << "step " << i;
        EXPECT_EQ(program.View.Status, QString::fromLatin1(step.Status))
            << "step " << i << ": " << program.View.ToolTip.toStdString();
        if (step.ToolTipHas) {
            EXPECT_TRUE(program.View.ToolTip.contains(QString::fromLatin1(step.ToolTipHas)))
                << "step " << i << ": " << program.View.ToolTip.toStdString();
        }
    }
    EXPECT_EQ(program.View.PortOpens, c.PortOpens);
    EXPECT_EQ(program.View.Beeps, c.Beeps);
    EXPECT_EQ(program.Port.PortOpen(), recovery.CurrentState() == State::Open);
    // Nothing of this is stored, but what Ok and Exit store themselves.
    const bool stores = std::any_of(c.Steps.begin(), c.Steps.end(), [](const RecoveryStep& s) {
        return s.Do == Action::CommsOk || s.Do == Action::Exit;
    });
    if (!stores) {
        EXPECT_EQ(folder.Read(), stored);
    }
    (void)program.Port.SetPortOpen(false);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, PortRecoveryTable, testing::ValuesIn(RecoveryCases),
                         [](const testing::TestParamInfo<RecoveryCase>& row) {
                             return std::string(row.param.Name);
                         });

// Another program holds the port: the tooltip names it, by its lock file or its open descriptor.
TEST(LifecycleRules, APortHeldByAnotherProgramIsNamedInTheTooltip)
{
    Pty pty;
    QProcess holder;
    holder.start(QStringLiteral(VERBANEL_LOG_PATH), {pty.SlavePath()});
    ASSERT_TRUE(holder.waitForReadyRead(5000)); // its CSV header: the port is open
    SettingsFolder folder;
    Program program(folder, pty.SlavePath());
    program.Steps.StartUp();
    EXPECT_EQ(program.View.Status, QStringLiteral("Unable to open COM 1!"));
    EXPECT_TRUE(program.View.ToolTip.contains(
        QStringLiteral("Process %1 (verbanel-log)").arg(holder.processId())))
        << program.View.ToolTip.toStdString();
    holder.terminate(); // ends it cleanly, its lock file with it
    holder.waitForFinished();
}

TEST(LifecycleRules, UnreadableSettingsFilesGiveTheDefaults)
{
    QByteArray junk(64 * 1024, '\0');
    QRandomGenerator random(20261213);
    for (char& c : junk)
        c = static_cast<char>(random.bounded(256));
    QByteArray large;
    while (large.size() < 10 * 1024 * 1024)
        large += "[Other " + QByteArray::number(large.size()) + "]\nkey=value ; with a comment\n\n";
    const std::pair<const char*, QByteArray> files[] = {
        {"binary junk", junk},
        {"10 MB of other sections", large},
        {"no line break", QByteArray(200 * 1024, 'x') + "[Mode Settings]Mode1=False"},
        {"NUL bytes in the names",
         QByteArray("[Mode\0Settings]\nMode1=False\n[Calibration]\nCh1\0Min=5\n", 52)},
    };
    Pty pty;
    for (const auto& [what, contents] : files) {
        SettingsFolder folder;
        folder.Write(contents);
        Program program(folder, pty.SlavePath());
        program.Steps.StartUp();
        EXPECT_TRUE(program.View.Mode1) << what;
        EXPECT_FALSE(program.View.Mode2) << what;
        EXPECT_EQ(program.View.Reverse, (std::array<int, 4>{})) << what;
        EXPECT_EQ(program.Stats.ChMin[0], 1000) << what;
        EXPECT_EQ(program.Stats.ChMax[7], 0) << what;
        EXPECT_EQ(program.Port.Settings(), QStringLiteral("19200,N,8,1")) << what;
        EXPECT_EQ(program.Port.CommPort(), 1) << what;
        EXPECT_TRUE(program.Port.PortOpen()) << what;
        (void)program.Port.SetPortOpen(false);
    }
}

} // namespace
