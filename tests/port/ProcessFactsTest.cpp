#include "port/ProcessFacts.h"
#include "support/Files.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process's start on the clock of file times: a child started now started between the two
// readings of the clock around its start, to the clock tick.
TEST(ProcessFacts, TellsWhenAProcessStartedAndWhatItHasOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath("ttyUSB0");
    ASSERT_TRUE(WriteFileBytes(device, ""));
    const qint64 before = ProcessFacts::NowMs();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            ::pause();
    }
    const qint64 after = ProcessFacts::NowMs();
    const std::optional<ProcessEntry> process = ProcessFacts::Process(child, device);
    QFile held(device);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const std::optional<ProcessEntry> self = ProcessFacts::Process(::getpid(), device);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(process.has_value());
    ASSERT_TRUE(process->StartedMs.has_value());
    EXPECT_GE(*process->StartedMs, before - 1000);
    EXPECT_LE(*process->StartedMs, after + 1000);
    EXPECT_TRUE(process->OpenFilesSeen);
    EXPECT_FALSE(process->HoldsDevice);
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(self->HoldsDevice);
    EXPECT_FALSE(ProcessFacts::Process(child, device).has_value());
}

} // namespace
