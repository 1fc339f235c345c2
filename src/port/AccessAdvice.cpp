/*
 * Turns the facts about a serial port that failed to open into advice: a one-line headline and
 * detail lines. PermissionAdvice tests root, then owner, then group, and says which step refuses
 * and what command would change it. BusyAdvice goes through lock files first, then processes
 * holding the device, then ModemManager or an unseen holder. It builds its words in a BusyWords,
 * whose headline rules let a named holder win over a stale lock. PortFailureReason joins either
 * advice with the error's own text.
 */
#include "port/AccessAdvice.h"

#include <QSet>

#include <algorithm>

namespace {

// Octal 6: the read and write bits of one triad, without execute.
constexpr uint ReadWrite = 06;
constexpr int OwnerShift = 6;
constexpr int GroupShift = 3;

bool Grants(uint mode, int shift)
{
    // Both bits must be set. Mode 0640 grants the owner (shift 6) but not the group (shift 3),
    // where 064 & 06 is 4.
    return ((mode >> shift) & ReadWrite) == ReadWrite;
}

// The permission bits as ls shows them: "rw-rw----".
QString ModeText(uint mode)
{
    QString text;
    // Owner, group and others in turn, shifting down by 3. Mode 0660 gives "rw-rw----".
    for (int shift = OwnerShift; shift >= 0; shift -= 3) {
        text += (mode >> shift) & 4 ? QLatin1Char('r') : QLatin1Char('-');
        text += (mode >> shift) & 2 ? QLatin1Char('w') : QLatin1Char('-');
        text += (mode >> shift) & 1 ? QLatin1Char('x') : QLatin1Char('-');
    }
    return text;
}

QString GroupName(uint gid, const QList<GroupEntry>& groups)
{
    // A group that is unlisted or has no name is shown by its number.
    for (const GroupEntry& group : groups)
        if (group.Gid == gid && !group.Name.isEmpty())
            return group.Name;
    return QString::number(gid);
}

bool IsMember(const UserFacts& user, uint gid, const QList<GroupEntry>& groups)
{
    // The primary group needs no member list. A user with no name can match no list.
    if (user.PrimaryGid == gid)
        return true;
    if (user.Name.isEmpty())
        return false;
    return std::any_of(groups.begin(), groups.end(), [&](const GroupEntry& group) {
        return group.Gid == gid && group.Members.contains(user.Name);
    });
}

QString OtherHeadline()
{
    return QStringLiteral("Permission denied by something other than the device's mode, such as "
                          "an access list or a security module.");
}

const QString& OtherReason()
{
    static const QString text = QStringLiteral(
        "Something other than its mode refuses access, such as an access list or a security "
        "module (AppArmor, SELinux).");
    return text;
}

QString ProcessLabel(const ProcessEntry& process)
{
    return process.Name.isEmpty()
               ? QStringLiteral("Process %1").arg(process.Pid)
               : QStringLiteral("Process %1 (%2)").arg(QString::number(process.Pid), process.Name);
}

// "In use by process 1234 (minicom): close it; Verbanel opens the port as soon as it is free."
QString HolderHeadline(const ProcessEntry& process)
{
    const QString who =
        process.Name.isEmpty()
            ? QStringLiteral("process %1").arg(process.Pid)
            : QStringLiteral("process %1 (%2)").arg(QString::number(process.Pid), process.Name);
    return QStringLiteral("In use by %1: close it; the port opens as soon as it is free.").arg(who);
}

// The reason for a failure without advice of its own, with the fix where there is one.
QString KindHeadline(const CommError& error)
{
    // Only these two kinds have words of their own. Any other kind uses the error's text.
    switch (error.Code) {
    case CommError::Kind::NoSuchPort:
        return QStringLiteral("No such device: plug the interface in, or choose its port in "
                              "Settings > Comms...");
    case CommError::Kind::SettingsRefused:
        return QStringLiteral("The device refuses these line settings: choose others in Settings "
                              "> Comms...");
    default:
        return error.Text;
    }
}

} // namespace

PortAdvice PermissionAdvice(const DeviceFacts& device, const UserFacts& user,
                            const QList<GroupEntry>& groups)
{
    QString headline;
    const QString group = GroupName(device.Gid, groups);
    // userName is for sentences and commandUser for a shell command. An unknown name becomes "This
    // user" in one and $USER in the other.
    const QString userName = user.Name.isEmpty() ? QStringLiteral("This user") : user.Name;
    QStringList lines{QStringLiteral("%1 belongs to group %2 (mode %3).")
                          .arg(device.Path, group, ModeText(device.Mode))};

    // The system checks the owner's bits for the owner, the group's bits for its members and
    // ignores both for root, so the group is only the answer for everyone else.
    if (user.Uid == 0) {
        // The mode bits never refuse root, so something else did.
        headline = OtherHeadline();
        lines << OtherReason();
    } else if (user.Uid == device.OwnerUid) {
        // The owner is judged by the owner's bits alone, whatever the group's bits allow.
        if (Grants(device.Mode, OwnerShift)) {
            headline = OtherHeadline();
            lines << QStringLiteral("%1 owns it.").arg(userName) << OtherReason();
        } else {
            headline = QStringLiteral("Permission denied: its mode does not let its owner read "
                                      "and write it: chmod u+rw %1")
                           .arg(device.Path);
            lines << QStringLiteral("%1 owns it, but its mode does not let the owner read and "
                                    "write it: chmod u+rw %2")
                         .arg(userName, device.Path);
        }
    } else if (!Grants(device.Mode, GroupShift)) {
        // From here the user is neither root nor the owner, and the group's bits lack read or
        // write.
        const QString owner =
            device.OwnerName.isEmpty() ? QString::number(device.OwnerUid) : device.OwnerName;
        lines << QStringLiteral(
                     "Its group may not read and write it, so joining %1 would not help.")
                     .arg(group);
        // The owner is named only when the owner's bits grant access and the owner is not root,
        // who is named anyway.
        const QString only =
            Grants(device.Mode, OwnerShift) && device.OwnerUid != 0
                ? QStringLiteral("Only its owner %1 and root can open it.").arg(owner)
                : QStringLiteral("Only root can open it.");
        headline = QStringLiteral("Permission denied: ") + only;
        lines << only;
    } else if (!IsMember(user, device.Gid, groups)) {
        const QString commandUser = user.Name.isEmpty() ? QStringLiteral("$USER") : user.Name;
        // For a device of mode 0660 whose group the user is not in, this gives the usermod command
        // for that group.
        headline = QStringLiteral("Permission denied: join group %1 (sudo usermod -aG %1 %2), "
                                  "then log out and in again.")
                       .arg(group, commandUser);
        lines << QStringLiteral("%1 is not in group %2. Join it with:").arg(userName, group)
              << QStringLiteral("sudo usermod -aG %1 %2").arg(group, commandUser)
              << QStringLiteral("then log out and in again.");
    } else if (!user.ProcessGroups.contains(device.Gid)) {
        // A member whose process lacks the group: the membership is not yet in this session's
        // groups, so a new login is needed.
        headline = QStringLiteral("Permission denied: log out and in again, so that this session "
                                  "has group %1.")
                       .arg(group);
        lines << QStringLiteral("%1 joined group %2 after this session started: log out and in "
                                "again.")
                     .arg(userName, group);
    } else {
        // The user is a member, the session has the group and the group grants read and write, so
        // the mode allows it.
        headline = OtherHeadline();
        lines << QStringLiteral("%1 is in group %2 and this session has it.").arg(userName, group)
              << OtherReason();
    }
    // The first line, with the device's group and mode, comes before the lines of whichever case
    // applied.
    return {headline, lines.join(QLatin1Char('\n'))};
}

namespace {

const ProcessEntry* FindProcess(const QList<ProcessEntry>& processes, qint64 pid)
{
    for (const ProcessEntry& process : processes) {
        if (process.Pid == pid)
            return &process;
    }
    return nullptr;
}

// The words about a busy port as its facts are gone through: the first fact's headline, unless a
// holder's comes, and a line for each fact.
struct BusyWords
{
    // Empty until a fact sets it. FirstHeadline only fills it, while a holder's headline
    // overwrites it.
    QString Headline;
    QStringList Lines;
    QSet<qint64> Named; // holders already said

    void FirstHeadline(const QString& headline)
    {
        if (Headline.isEmpty())
            Headline = headline;
    }
    void Stale(const QString& path, const QString& why)
    {
        FirstHeadline(
            QStringLiteral("In use by nobody: a stale lock file blocks it: sudo rm %1").arg(path));
        // %1 stands twice, for the path in the sentence and in the rm command; %2 is the reason.
        Lines << QStringLiteral("The lock file %1 is stale (%2) and can be removed: sudo rm %1")
                     .arg(path, why);
    }
    void Lock(const LockFile& lock, const ProcessEntry* holder, qint64 nowMs);
    void Holders(const QString& devicePath, const QList<ProcessEntry>& processes, qint64 ownPid);
    void Otherwise(const QString& devicePath, const QList<ProcessEntry>& processes, qint64 ownPid);
};

void BusyWords::Lock(const LockFile& lock, const ProcessEntry* holder, qint64 nowMs)
{
    // A lock with no pid can't be judged, so its words only fill an empty headline.
    if (!lock.Pid) {
        FirstHeadline(QStringLiteral("In use: the lock file %1 names no process; if no program "
                                     "uses the port, remove it.")
                          .arg(lock.Path));
        Lines << QStringLiteral("The lock file %1 names no process; if no program uses the port, "
                                "it can be removed.")
                     .arg(lock.Path);
        return;
    }
    // The Holds, NotItsLock and Unproven cases read *holder.
    switch (JudgeLock(lock, holder, nowMs)) {
    case LockHolding::Holds:
        // A holding process's headline replaces any earlier one, and naming it keeps Holders from
        // listing it again.
        Headline = HolderHeadline(*holder);
        Lines << QStringLiteral("%1 holds the lock file %2.").arg(ProcessLabel(*holder), lock.Path);
        Named.insert(holder->Pid);
        break;
    case LockHolding::Gone:
        Stale(lock.Path,
              QStringLiteral("process %1 no longer runs").arg(QString::number(*lock.Pid)));
        break;
    case LockHolding::NotItsLock:
        Stale(lock.Path,
              QStringLiteral("it names %1, %2")
                  .arg(PidLabel(holder->Pid, holder->Name), NotItsLockReason(lock, *holder)));
        break;
    case LockHolding::Unproven: {
        const QString who = PidLabel(holder->Pid, holder->Name);
        FirstHeadline(QStringLiteral("The lock names %1, which does not seem to use the port: "
                                     "remove %2 if nothing else does.")
                          .arg(who, lock.Path));
        Lines << QStringLiteral("The lock file %1 names %2, whose open files cannot be seen; if "
                                "nothing else uses the port, remove it: sudo rm %1")
                     .arg(lock.Path, who);
        break;
    }
    }
}

void BusyWords::Holders(const QString& devicePath, const QList<ProcessEntry>& processes,
                        qint64 ownPid)
{
    for (const ProcessEntry& process : processes) {
        // This process, and holders already named through a lock, are skipped.
        if (process.HoldsDevice && process.Pid != ownPid && !Named.contains(process.Pid)) {
            // Only the first holder named sets the headline, replacing any stale-lock headline.
            // Later holders add lines only.
            if (Named.isEmpty())
                Headline = HolderHeadline(process);
            Lines << QStringLiteral("%1 has %2 open.").arg(ProcessLabel(process), devicePath);
            Named.insert(process.Pid);
        }
    }
}

// Without a holder named: ModemManager, which probes new devices, or a holder unseen.
void BusyWords::Otherwise(const QString& devicePath, const QList<ProcessEntry>& processes,
                          qint64 ownPid)
{
    // Any ModemManager other than this process counts, whether or not it is seen holding the
    // device.
    const bool modemManager =
        std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& process) {
            return process.Pid != ownPid && process.Name == QLatin1String("ModemManager");
        });
    if (modemManager) {
        // Its headline replaces any lock words unless a holder was named. Its lines are added
        // either way.
        if (Named.isEmpty())
            Headline = QStringLiteral("In use by ModemManager, which probes new serial devices: "
                                      "wait a few seconds, or make it leave the device alone.");
        Lines << QStringLiteral("ModemManager is running; it opens new serial devices for a few "
                                "seconds to probe them.")
              << QStringLiteral("Wait a few seconds and retry, or stop it (sudo systemctl disable "
                                "--now ModemManager), or make it ignore the device with a udev "
                                "rule setting ENV{ID_MM_DEVICE_IGNORE}=\"1\".");
    } else if (Lines.isEmpty()) {
        Headline = QStringLiteral("In use by another program, perhaps of another user.");
        Lines << QStringLiteral("No lock file and no other process using %1 was found; a process "
                                "of another user may hold it unseen.")
                     .arg(devicePath);
    }
}

} // namespace

PortAdvice BusyAdvice(const QString& devicePath, const QList<LockFile>& locks,
                      const QList<ProcessEntry>& processes, qint64 ownPid, qint64 nowMs)
{
    BusyWords words;
    for (const LockFile& lock : locks) {
        // This process's own lock is no reason the port is busy. A lock without a pid passes this
        // test and reaches Lock with no process.
        if (lock.Pid != ownPid)
            words.Lock(lock, lock.Pid ? FindProcess(processes, *lock.Pid) : nullptr, nowMs);
    }
    // The order sets the headline: lock words first, then a holder's, then ModemManager's.
    words.Holders(devicePath, processes, ownPid);
    words.Otherwise(devicePath, processes, ownPid);
    return {words.Headline, words.Lines.join(QLatin1Char('\n'))};
}

QString PortFailureReason(const CommError& error, const PortAdvice& advice)
{
    // The advice's own headline first, otherwise one from the error's kind.
    QStringList lines{advice.Headline.isEmpty() ? KindHeadline(error) : advice.Headline};
    // KindHeadline falls back to the error's text, which is then not said twice.
    if (lines.front() != error.Text)
        lines << error.Text;
    if (!advice.Details.isEmpty())
        lines << advice.Details;
    return lines.join(QLatin1Char('\n'));
}
