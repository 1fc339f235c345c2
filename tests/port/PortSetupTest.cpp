/*
 * Runs PortSetup::Apply against a SerialPort whose every number leads to a pseudo-terminal, one
 * table row per test, and checks the steps reported, the failing step's reason, and the resulting
 * port state. Apply reports each step to a callback with its outcome, and the callback copies
 * LastError at once on a failure. After Apply, each row must end with RThreshold 1, RTS on and DTR
 * off, and those lines must survive opening the port.
 */
#include "port/PortSetup.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Step = PortSetup::Step;

struct SetupCase
{
    const char* Name;
    PortSetup Setup;
    // Every step taken, in order, with its outcome; and a failing step's reason as it was heard.
    std::vector<std::pair<Step, bool>> Steps;
    QString Reason;
    int CommPort;
    QString Settings;
};

// Lets gtest show a failing row by its name alone.
void PrintTo(const SetupCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PortSetupTable : public testing::TestWithParam<SetupCase>
{
};

// A port that was port 3 at 9600,N,8,1 and is set up as Verbanel sets one up, then opened on a
// pseudo-terminal: a failing step is heard at once with its reason, and the steps after it run.
TEST_P(PortSetupTable, TakesEveryStepInStartUpsOrder)
{
    const SetupCase& c = GetParam();
    Pty pty;
    SerialPort port;
    port.SetDeviceLookup([&pty](int) { return pty.SlavePath(); });
    // Port 3 is the value a row expects to find kept, either when its setup gives no number or
    // when its number is refused.
    ASSERT_TRUE(port.SetCommPort(3));
    std::vector<std::pair<Step, bool>> steps;
    QString reason;
    // The error text is read inside the callback, because a later step may overwrite LastError
    // before Apply returns.
    const bool all = c.Setup.Apply(port, [&](Step step, bool succeeded) {
        steps.emplace_back(step, succeeded);
        if (!succeeded)
            reason = port.LastError().Text;
    });

    EXPECT_EQ(steps, c.Steps);
    EXPECT_EQ(all, c.Reason.isEmpty());
    EXPECT_EQ(reason, c.Reason);
    EXPECT_EQ(port.CommPort(), c.CommPort);
    EXPECT_EQ(port.Settings(), c.Settings);
    // These hold for every row, even one with a failed step, because the steps after a failure
    // still run.
    EXPECT_EQ(port.RThreshold(), 1);
    EXPECT_EQ(port.InputLen(), c.Setup.InputLen);
    EXPECT_TRUE(port.RTSEnable());
    EXPECT_FALSE(port.DTREnable());
    // Opening afterwards must apply the RTS and DTR choices made while the port was closed, not
    // reset them.
    ASSERT_TRUE(port.SetPortOpen(true)) << port.LastError().Text.toStdString();
    EXPECT_TRUE(port.RTSEnable());
    EXPECT_FALSE(port.DTREnable());
}

// Every step in the order Apply is expected to take them, each one succeeding.
const std::vector<std::pair<Step, bool>> EveryStep = {
    {Step::RThreshold, true}, {Step::CommPort, true},  {Step::Settings, true},
    {Step::InputLen, true},   {Step::RTSEnable, true}, {Step::DTREnable, true}};

// Changes only the outcome of the matching step and keeps the order. With(EveryStep, CommPort,
// false) keeps all six steps, with the second one failing.
std::vector<std::pair<Step, bool>> With(std::vector<std::pair<Step, bool>> steps, Step step,
                                        bool succeeded)
{
    for (auto& taken : steps) {
        if (taken.first == step)
            taken.second = succeeded;
    }
    return steps;
}

// Drops the step entirely. A setup with no port number takes no CommPort step, so only five steps
// are reported.
std::vector<std::pair<Step, bool>> Without(std::vector<std::pair<Step, bool>> steps, Step step)
{
    std::erase_if(steps, [step](const auto& taken) { return taken.first == step; });
    return steps;
}

// "9600,n,8,2" reads back as "9600,N,8,2". In the last row the number 2 is still applied, while
// the refused settings leave the default 9600,N,8,1.
INSTANTIATE_TEST_SUITE_P(
    AsVerbanel, PortSetupTable,
    testing::Values(SetupCase{"StartUp",
                              {7, QStringLiteral("19200,N,8,1"), 1},
                              EveryStep,
                              {},
                              7,
                              QStringLiteral("19200,N,8,1")},
                    SetupCase{"ToolsReadAllThatWaits",
                              {1, QStringLiteral("9600,n,8,2"), 0},
                              EveryStep,
                              {},
                              1,
                              QStringLiteral("9600,N,8,2")},
                    SetupCase{"ADeviceByItsPath",
                              {std::nullopt, QStringLiteral("19200,N,8,1"), 0},
                              Without(EveryStep, Step::CommPort),
                              {},
                              3,
                              QStringLiteral("19200,N,8,1")},
                    SetupCase{"ARefusedNumberKeepsTheOldOne",
                              {0, QStringLiteral("19200,N,8,1"), 1},
                              With(EveryStep, Step::CommPort, false),
                              QStringLiteral("Port number 0 is not between 1 and 255"),
                              3,
                              QStringLiteral("19200,N,8,1")},
                    SetupCase{
                        "RefusedSettingsKeepTheOldOnes",
                        {2, QStringLiteral("19200,X,8,1"), 1},
                        With(EveryStep, Step::Settings, false),
                        QStringLiteral("\"19200,X,8,1\" is not a line setting such as 19200,N,8,1"),
                        2,
                        QStringLiteral("9600,N,8,1")}),
    [](const testing::TestParamInfo<SetupCase>& row) { return std::string(row.param.Name); });

} // namespace
