// What the writers of files the user names (a capture, a report, a picture) do with what is at the
// name: a new file of their own, never written into a file that was there, and a file that may be
// a trap left alone.
#include "settings/FileReplace.h"
#include "capture/CaptureWriter.h"

#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user's: nobody's, as the system's temporary folder may hold it.
constexpr uid_t Nobody = 65534;

enum class Target
{
    Nothing,         // a new name
    OwnFile,         // the user's own file, replaced
    HardLinked,      // a file with a second name elsewhere (root's file, on a system that lets
                     // anyone link to it)
    OthersInSticky,  // another user's file planted in a sticky folder everyone writes to
    OthersElsewhere, // another user's file in a folder of the user's own
    Fifo,            // a FIFO: a picture must not be made in its place either
    SymbolicLink,    // a link to a file
};

struct TargetCase
{
    const char* Name;
    Target At;
    const char* Refusal; // part of the words; nullptr when the file is written
    bool NeedsRoot;      // to make another user's file
};

const TargetCase TargetCases[] = {
    {"ANewName", Target::Nothing, nullptr, false},
    {"TheUsersOwnFile", Target::OwnFile, nullptr, false},
    {"AHardLinkedFile", Target::HardLinked, "a file with 2 names (hard links)", false},
    {"AnotherUsersFileInAStickyFolder", Target::OthersInSticky,
     "another user's file (user 65534) in a folder everyone may write to", true},
    {"AnotherUsersFileInTheUsersFolder", Target::OthersElsewhere, nullptr, true},
    {"AFifo", Target::Fifo, "a FIFO, not a regular file", false},
    {"ASymbolicLink", Target::SymbolicLink, "a symbolic link", false},
};

void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.Name;
}

class WrittenTarget : public testing::TestWithParam<TargetCase>
{
protected:
    void SetUp() override
    {
        const TargetCase& c = GetParam();
        if (c.NeedsRoot && ::geteuid() != 0)
            GTEST_SKIP() << "needs root, to make another user's file";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        ASSERT_EQ(::chmod(QFile::encodeName(Shared()).constData(), 01777), 0);
    }

    QString Shared() const { return dir.filePath(QStringLiteral("shared")); }

    // Puts the case's target at a name and gives the name; `old` is the file whose bytes must stay.
    QString Place(Target at)
    {
        const QString folder = at == Target::OthersInSticky ? Shared() : dir.path();
        const QString name = QDir(folder).filePath(QStringLiteral("target"));
        const QByteArray encoded = QFile::encodeName(name);
        switch (at) {
        case Target::Nothing:
            break;
        case Target::OwnFile:
        case Target::OthersElsewhere:
        case Target::OthersInSticky:
            EXPECT_TRUE(WriteFileBytes(name, Old));
            if (at != Target::OwnFile) {
                EXPECT_EQ(::chown(encoded.constData(), Nobody, Nobody), 0);
            }
            EXPECT_EQ(::chmod(encoded.constData(), 0666), 0);
            old = name;
            break;
        case Target::HardLinked:
            old = dir.filePath(QStringLiteral("roots-file"));
            EXPECT_TRUE(WriteFileBytes(old, Old));
            EXPECT_EQ(::link(QFile::encodeName(old).constData(), encoded.constData()), 0);
            break;
        case Target::Fifo:
            EXPECT_EQ(::mkfifo(encoded.constData(), 0666), 0);
            break;
        case Target::SymbolicLink:
            old = dir.filePath(QStringLiteral("pointed-to"));
            EXPECT_TRUE(WriteFileBytes(old, Old));
            EXPECT_TRUE(QFile::link(old, name));
            break;
        }
        if (!old.isEmpty()) {
            struct stat info
            {
            };
            EXPECT_EQ(::stat(QFile::encodeName(old).constData(), &info), 0);
            oldInode = info.st_ino;
            oldOwner = info.st_uid;
        }
        return name;
    }

    // The name holds a new file of ours, or was left as it was; the old file's bytes and owner
    // are as they were either way.
    void Check(const QString& name, const std::string& error, const QByteArray& written)
    {
        const TargetCase& c = GetParam();
        struct stat info
        {
        };
        const QByteArray encoded = QFile::encodeName(name);
        if (c.Refusal) {
            EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
            ASSERT_EQ(::lstat(encoded.constData(), &info), 0);
            if (c.At == Target::Fifo) {
                EXPECT_TRUE(S_ISFIFO(info.st_mode));
            }
            if (c.At == Target::SymbolicLink) {
                EXPECT_TRUE(S_ISLNK(info.st_mode));
            }
        } else {
            EXPECT_EQ(error, "");
            ASSERT_EQ(::lstat(encoded.constData(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_NE(info.st_ino, oldInode);
            EXPECT_EQ(ReadFileBytes(name), written);
        }
        if (!old.isEmpty()) {
            struct stat now
            {
            };
            if (::stat(QFile::encodeName(old).constData(), &now) == 0 && now.st_ino == oldInode) {
                EXPECT_EQ(ReadFileBytes(old), Old);
                EXPECT_EQ(now.st_uid, oldOwner);
            } else {
                // Replaced: only the user's own single-named file may be.
                EXPECT_EQ(c.Refusal, nullptr);
            }
        }
        // Nothing left beside it.
        const QStringList left = QDir(QFileInfo(name).absolutePath())
                                     .entryList({QStringLiteral("target.*")},
                                                QDir::AllEntries | QDir::System | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }

    static inline const QByteArray Old = "15 bytes of it\n";
    QTemporaryDir dir;
    QString old;
    ino_t oldInode = 0;
    uid_t oldOwner = 0;
};

TEST_P(WrittenTarget, ACaptureIsANewFileOfItsOwn)
{
    const QString name = Place(GetParam().At);
    std::string error;
    {
        const std::unique_ptr<CaptureWriter> writer = CaptureWriter::Create(
            QFile::encodeName(name).toStdString(), std::chrono::steady_clock::now(), error);
        EXPECT_EQ(writer != nullptr, error.empty());
    }
    Check(name, error, "verbanel-capture 1\n");
}

TEST_P(WrittenTarget, APictureOrAReportIsANewFileOfItsOwn)
{
    const QString name = Place(GetParam().At);
    const std::string error = FileReplace::Replace(name, "picture", nullptr);
    Check(name, error, "picture");
}

INSTANTIATE_TEST_SUITE_P(FileReplace, WrittenTarget, testing::ValuesIn(TargetCases),
                         [](const testing::TestParamInfo<TargetCase>& row) {
                             return std::string(row.param.Name);
                         });

// What a killed save leaves beside the settings file, and what else may be there: only our own
// leftovers, older than the process, go.
TEST(FileReplace, RemovesOnlyItsOwnLeftoversOlderThanTheProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath(QStringLiteral("Verbanel.ini"));
    ASSERT_TRUE(WriteFileBytes(settings, "[Comms Settings]\n"));
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const auto make = [&](const char* name, qint64 writtenMs) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(WriteFileBytes(path, "half a settings file"));
        const timespec times[2] = {{writtenMs / 1000, (writtenMs % 1000) * 1000000},
                                   {writtenMs / 1000, (writtenMs % 1000) * 1000000}};
        EXPECT_EQ(
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
            0);
        return path;
    };
    const qint64 before = started - 3600 * 1000;
    const QStringList gone = {make("Verbanel.ini.a1B2c3", before),
                              make("Verbanel.ini.ZZZZZZ", before),
                              make("Verbanel.ini.000000", started - 1)};
    QStringList kept = {make("Verbanel.ini.young1", started + 1000), // a save under way elsewhere
                        make("Verbanel.ini.bak", before),
                        make("Verbanel.ini.abcde", before),
                        make("Verbanel.ini.abcdefg", before),
                        make("Verbanel.ini.abc-ef", before),
                        make("Other.ini.abcdef", before)};
    if (::geteuid() == 0) {
        kept << make("Verbanel.ini.nobody", before);
        ASSERT_EQ(::chown(QFile::encodeName(kept.back()).constData(), Nobody, Nobody), 0);
    }
    const QString folder = dir.filePath(QStringLiteral("Verbanel.ini.folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Verbanel.ini.folder")));
    const QString link = dir.filePath(QStringLiteral("Verbanel.ini.linked"));
    ASSERT_TRUE(QFile::link(make("elsewhere", before), link));
    kept << folder << link << settings;

    EXPECT_EQ(FileReplace::RemoveLeftovers(settings, started), "");
    for (const QString& path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
}

} // namespace
