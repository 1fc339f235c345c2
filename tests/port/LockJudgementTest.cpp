/*
 * Checks JudgeLock, which decides from a lock file, the process its pid names and the current time
 * whether that process holds the lock. Also checks LockContent::Of, which reads the pid and
 * program name from each lock-file layout tabled.
 */
#include "port/LockJudgement.h"
#include "support/LockHolders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Whether a lock is its process's, from the facts: times are milliseconds on one clock, the lock
// written at 100 s and judged at 300 s unless a row says otherwise.
TEST(LockJudgement, ProvesALockNotItsOnlyFromFacts)
{
    // A process started at 200 s cannot have written a lock from 100 s; one started at 101.5 s
    // still counts. Without the device open, a lock 200 s old is not its own, but one 3 s old or
    // of unknown age still counts as held. When open files cannot be seen, only a start after the
    // lock decides; otherwise the result is unproven.
    const struct
    {
        const char* Name;
        bool Runs;
        bool HoldsDevice;
        bool OpenFilesSeen;
        std::optional<qint64> StartedMs;
        std::optional<qint64> WrittenMs;
        qint64 NowMs;
        LockHolding Expected;
    } rows[] = {
        {"gone", false, false, true, {}, 100000, 300000, LockHolding::Gone},
        {"has the device open", true, true, true, 50000, 100000, 300000, LockHolding::Holds},
        {"started after the lock", true, true, true, 200000, 100000, 300000,
         LockHolding::NotItsLock},
        {"started within the slack", true, true, true, 101500, 100000, 300000, LockHolding::Holds},
        {"device not open, lock old", true, false, true, 50000, 100000, 300000,
         LockHolding::NotItsLock},
        {"device not open, lock new", true, false, true, 50000, 100000, 103000, LockHolding::Holds},
        {"device not open, lock's time unknown",
         true,
         false,
         true,
         50000,
         {},
         300000,
         LockHolding::Holds},
        {"open files not seen", true, false, false, 50000, 100000, 300000, LockHolding::Unproven},
        {"open files not seen, started after", true, false, false, 200000, 100000, 300000,
         LockHolding::NotItsLock},
        {"open files not seen, start unknown",
         true,
         false,
         false,
         {},
         100000,
         300000,
         LockHolding::Unproven},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const LockFile lock{"/run/lock/LCK..ttyUSB0", 1234, row.WrittenMs};
        const ProcessEntry process{1234, "minicom", row.HoldsDevice, row.OpenFilesSeen,
                                   row.StartedMs};
        // A null process means the pid names no running process, which must give Gone.
        EXPECT_EQ(JudgeLock(lock, row.Runs ? &process : nullptr, row.NowMs), row.Expected);
    }
}

TEST(LockContent, ReadsEveryLayoutInUse)
{
    // Text layouts may be padded, lack a newline, carry a name and user after the pid, or give one
    // field per line, where a path is cut to its last part. The binary layout comes from the
    // helper. Zero, a negative, two numbers, a word and the last two values give no pid.
    const struct
    {
        QByteArray Content;
        std::optional<qint64> Pid;
        const char* Name;
    } rows[] = {
        {"      1234\n", 1234, ""},
        {"1234", 1234, ""},
        {"      1234 minicom root\n", 1234, "minicom"},
        {"8660\n/usr/bin/verbanel-log\nhost\nmachine\nboot\n", 8660, "verbanel-log"},
        {"8660\nverbanel-log\nhost\n", 8660, "verbanel-log"},
        {LockFileContent(LockLayout::Binary, 31337, {}), 31337, ""},
        {LockFileContent(LockLayout::Binary, -5, {}), std::nullopt, ""},
        {"", std::nullopt, ""},
        {"0\n", std::nullopt, ""},
        {"12 34\n", std::nullopt, ""},
        {"pid\n", std::nullopt, ""},
        {"99999999999\n", std::nullopt, ""},
        {"4194305\n", std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Content.toHex().toStdString());
        const LockContent lock = LockContent::Of(row.Content);
        EXPECT_EQ(lock.Pid, row.Pid);
        // The name is checked only when a pid was read.
        if (row.Pid) {
            EXPECT_EQ(lock.Name, QLatin1String(row.Name));
        }
    }
}

} // namespace
