// Lock files as other programs, or another user, may leave them: any bytes at all. The reader
// names a process Linux can have or none, and our own layout reads back as the PID it was made
// from.
#include "port/AccessAdvice.h"
#include "port/LockJudgement.h"
#include "port/PortLock.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "lock_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const LockContent lock = LockContent::Of(content);
    if (lock.Pid) {
        Check(*lock.Pid > 0 && *lock.Pid <= (1 << 22), "a PID Linux cannot have");
        Check(LockContent::Of(PortLock::StandardLock(*lock.Pid)).Pid == lock.Pid,
              "our own layout does not read back");
    }
    // The words for a busy port, from this lock, never fail on what it names.
    const LockFile file{QStringLiteral("/run/lock/LCK..ttyUSB0"), lock.Pid, 100000};
    const QList<ProcessEntry> processes{
        {lock.Pid.value_or(1), lock.Name, size % 2 == 0, size % 3 != 0, 50000 + qint64(size)}};
    const PortAdvice advice =
        BusyAdvice(QStringLiteral("/dev/ttyUSB0"), {file}, processes, 4242, 200000);
    Check(!advice.Headline.isEmpty(), "no headline");
    return 0;
}
