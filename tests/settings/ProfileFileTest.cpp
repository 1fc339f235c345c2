/*
 * Checks ProfileFile, which reads and writes an ini-style settings file, against real files in
 * fresh temporary folders. Tables of cases cover the parsing rules for reads, the exact bytes left
 * by writes or refusals, and the key listing; single tests cover a missing file, a symbolic link,
 * an unwritable folder, a full file-size limit, an unreadable file, kept mode and owner, how often
 * the file is read, batches, and nodes that are not regular files. Each test lays down bytes with
 * Put, acts only through ProfileFile, then compares the file with Bytes. Many also use Entries to
 * show that nothing besides the settings file was left in the folder.
 */
#include "settings/ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

#ifdef Q_OS_WIN
// The line break ProfileFile uses when the file has none to copy, as in EmptyFile and
// NewSectionFileWithoutBreak: CRLF on Windows, LF elsewhere.
const std::string Nl = "\r\n";
#else
const std::string Nl = "\n";
#endif

// Builds the string from pointer and size so that embedded NUL bytes survive. "<missing>" makes an
// unopenable file fail a comparison with a readable value instead of passing as an empty file.
std::string Bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Opening WriteOnly truncates any earlier contents, so a loop can reuse one path.
void Put(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

// Hidden and system entries are listed too, so a temporary file left by a failed write shows up;
// only . and .. are dropped.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// A read when Value is unset (Expected: the value, or "<default>"), else a write (Expected: the
// file's bytes after it, or unset when the write is refused and the file must stay as it was).
struct ProfileCase
{
    // Also becomes the gtest name of the case, so it must be unique and made of letters, digits
    // and underscores.
    const char* Name;
    std::string Before;
    std::string Section;
    std::string Key;
    // Unset makes the case a read; set, the case writes this value.
    std::optional<std::string> Value;
    // For a write, nullopt means WriteSetting must return false and the file must still equal
    // Before.
    std::optional<std::string> Expected;
};

// Longer than the 254 bytes a read returns, so CutTo254 expects only the first 254.
const std::string Long300(300, 'x');

// Reads show that a lone CR ends a line ("A=1\r2=3" gives 1), that a NUL ends the value and
// trailing blanks go (" ab \0cd" gives "ab"), and that the first occurrence of a repeated section
// wins but keys found only in a later one still count. Writes keep a key's text through '=' and
// replace the rest, so "  port = \"1\" " becomes "  port =2". A new key goes after the section's
// last key line. Values with CR or LF are refused, as are keys or sections with blanks around
// them, '=', a leading ';' or '[', ']', or empty names.
const ProfileCase Cases[] = {
    // Reading
    {"Comment", "[S]\n;A=1\n  \t; A=2\nA=3\n", "S", "A", {}, "3"},
    {"CommentOnly", "[S]\n;A=1\n", "S", "A", {}, "<default>"},
    {"Crlf", "[S]\r\nA=1\r\nB=2\r\n", "S", "A", {}, "1"},
    {"LoneCr", "[S]\rA=1\rB=2\r", "S", "B", {}, "2"},
    {"LoneCrEndsTheValue", "[S]\nA=1\r2=3\n", "S", "A", {}, "1"},
    {"BlanksAndTabs", " \t[ S\t] \n \tA \t= \t1 2 \t\n", "S", "A", {}, "1 2"},
    {"DoubleQuotes", "[S]\nA= \"  x  \" \n", "S", "A", {}, "  x  "},
    {"SingleQuotes", "[S]\nA='x'\n", "S", "A", {}, "x"},
    {"OnlyTheOuterPair", "[S]\nA=\"a\"b\"\n", "S", "A", {}, "a\"b"},
    {"MismatchedQuotes", "[S]\nA=\"x'\n", "S", "A", {}, "\"x'"},
    {"LoneQuote", "[S]\nA=\"\n", "S", "A", {}, "\""},
    {"EmptyQuotes", "[S]\nA=''\n", "S", "A", {}, ""},
    {"CaseInsensitive", "[port SETTINGS]\nPORT=3\n", "Port Settings", "Port", {}, "3"},
    {"EightBitNamesMatchExactly", "[\xC4]\nA=1\n", "\xE4", "A", {}, "<default>"},
    {"EightBitValue", "[S]\nA=\xFF\xE4\x80\n", "S", "A", {}, "\xFF\xE4\x80"},
    {"LineWithoutEquals", "[S]\nA\nA=1\n", "S", "A", {}, "1"},
    {"LineWithoutEqualsIsNoKey", "[S]\nA\n", "S", "A", {}, "<default>"},
    {"TextAfterBracket", "[S] ; was [T]\nA=1\n", "S", "A", {}, "1"},
    {"BracketWithoutClose", "[S]\n[T\nA=1\n", "S", "A", {}, "1"},
    {"BeforeAnySection", "A=0\n[S]\nA=1\n", "S", "A", {}, "1"},
    {"BeforeAnySectionIsNowhere", "A=0\n[S]\n", "S", "A", {}, "<default>"},
    {"DuplicateKey", "[S]\nA=1\na=2\n", "S", "A", {}, "1"},
    {"DuplicateSectionFirstWins", "[S]\nA=1\n[T]\nA=0\n[s]\nA=2\nB=3\n", "S", "A", {}, "1"},
    {"DuplicateSectionLaterKeys", "[S]\nA=1\n[T]\nB=0\n[s]\nA=2\nB=3\n", "S", "B", {}, "3"},
    {"NoFinalLineBreak", "[S]\nA=1", "S", "A", {}, "1"},
    {"ByteOrderMark", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", {}, "1"},
    {"ByteOrderMarkOnlyAtTheStart",
     "[S]\n\xEF\xBB\xBF"
     "A=1\n",
     "S",
     "A",
     {},
     "<default>"},
    {"Nul", "[S]\nA= ab \0cd\nB=2\n"s, "S", "A", {}, "ab"},
    {"NulBeforeClosingQuote", "[S]\nA=\"x\0\"\n"s, "S", "A", {}, "\"x"},
    {"CutTo254", "[S]\nA=" + Long300 + "\n", "S", "A", {}, std::string(254, 'x')},
    {"CutAfterUnquoting",
     "[S]\nA=\"" + std::string(254, 'y') + "\"\n",
     "S",
     "A",
     {},
     std::string(254, 'y')},
    {"EmptyValue", "[S]\nA=\nB= \t\n", "S", "B", {}, ""},
    {"MissingKey", "[S]\nA=\n", "S", "B", {}, "<default>"},
    {"MissingSection", "[S]\nA=1\n", "T", "A", {}, "<default>"},

    // Writing
    {"Update", "[S]\nA=1\nB=2\n", "S", "A", "9", "[S]\nA=9\nB=2\n"},
    {"UpdateKeepsIndentAndSpelling", "[S]\n  port = \"1\" \n", "S", "Port", "2",
     "[S]\n  port =2\n"},
    {"UpdateCaseInsensitive", "[port settings]\nPORT=1\n", "Port Settings", "Port", "COM2",
     "[port settings]\nPORT=COM2\n"},
    {"UpdateKeepsCrlf", "[S]\r\nA=1\r\n;c\r\n", "S", "A", "22", "[S]\r\nA=22\r\n;c\r\n"},
    {"UpdateLastLineWithoutBreak", "[S]\nA=1", "S", "A", "2", "[S]\nA=2"},
    {"UpdateFirstDuplicateKey", "[S]\nA=1\nA=2\n", "S", "A", "9", "[S]\nA=9\nA=2\n"},
    {"UpdateKeyOfLaterSection", "[S]\nA=1\n[T]\n[s]\nB=2\n", "S", "B", "9",
     "[S]\nA=1\n[T]\n[s]\nB=9\n"},
    {"UpdateInSectionWithBlanksAround", " \t[ s\t] \nA=1\n", "S", "A", "2", " \t[ s\t] \nA=2\n"},
    {"NewKeyInSectionWithBlanksAround", " [ S ] \nA=1\n", "S", "B", "2", " [ S ] \nA=1\nB=2\n"},
    {"UpdateToEmpty", "[S]\nA=1\n", "S", "A", "", "[S]\nA=\n"},
    {"NewKeyBeforeTrailingLines", "[S]\nA=1\n;x=1\nB\n\n; about T\n[T]\nX=1\n", "S", "C", "3",
     "[S]\nA=1\nC=3\n;x=1\nB\n\n; about T\n[T]\nX=1\n"},
    {"NewKeyInFirstOccurrence", "[S]\nA=1\n[T]\n[s]\nB=2\n", "S", "C", "3",
     "[S]\nA=1\nC=3\n[T]\n[s]\nB=2\n"},
    {"NewKeyInSectionWithoutKeys", "[S] old\n; c\n[T]\n", "S", "A", "1",
     "[S] old\nA=1\n; c\n[T]\n"},
    {"NewKeyNotInPreamble", "A=0\n[S]\n", "S", "A", "1", "A=0\n[S]\nA=1\n"},
    {"NewKeyCrlf", "[S]\r\nA=1\r\n\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n\r\n"},
    {"NewKeyAfterLastLineWithoutBreak", "[S]\r\nA=1", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n"},
    {"NewKeyLoneCrNeverJoinsLf", "[S]\rA=1\n\n", "S", "B", "2", "[S]\rA=1\nB=2\r\n\n"},
    {"NewSectionAtEnd", "; top\n[S]\nA=1\n\n", "T", "B", "2", "; top\n[S]\nA=1\n\n[T]\nB=2\n"},
    {"NewSectionCr", "[S]\rA=1\r", "T", "B", "2", "[S]\rA=1\r[T]\rB=2\r"},
    {"NewSectionAfterLastLineWithoutBreak", "[S]\r\nA=1", "T", "B", "2",
     "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
    {"NewSectionFileWithoutBreak", "; note", "S", "A", "1",
     "; note" + Nl + "[S]" + Nl + "A=1" + Nl},
    {"EmptyFile", "", "S", "A", "1", "[S]" + Nl + "A=1" + Nl},
    {"ByteOrderMarkKept", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "2",
     "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
    {"ByteOrderMarkOnly", "\xEF\xBB\xBF", "S", "A", "1", "\xEF\xBB\xBF[S]" + Nl + "A=1" + Nl},
    {"NulInOtherLinesKept", "[S]\nX=a\0b\nA=1\n"s, "S", "A", "2", "[S]\nX=a\0b\nA=2\n"s},
    {"RefuseLf", "[S]\nA=1\n", "S", "A", "2\n[T]", {}},
    {"RefuseCr", "[S]\nA=1\n", "S", "A", "2\r", {}},
    {"RefuseKeyWithEquals", "[S]\n", "S", "A=B", "1", {}},
    {"RefuseKeyAsComment", "[S]\n", "S", ";A", "1", {}},
    {"RefuseKeyAsSection", "[S]\n", "S", "[A]", "1", {}},
    {"RefuseKeyWithBlankAround", "[S]\n", "S", "A ", "1", {}},
    {"RefuseEmptyKey", "[S]\n", "S", "", "1", {}},
    {"RefuseSectionWithBracket", "[S]\n", "S]x", "A", "1", {}},
    {"RefuseSectionWithBlankAround", "[S]\n", " S", "A", "1", {}},
    {"RefuseEmptySection", "", "", "A", "1", {}},
    {"RefuseSectionWithLineBreak", "", "S\nT", "A", "1", {}},
};

// Empty; it gives TEST_P a fixture type that carries ProfileCase.
class ProfileFileCase : public testing::TestWithParam<ProfileCase>
{
};

TEST_P(ProfileFileCase, OnARealFile)
{
    const ProfileCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    // The ProfileFile is built after the bytes are in place.
    Put(path, c.Before);
    ProfileFile profile(path);

    if (!c.Value) {
        EXPECT_EQ(profile.ReadSetting(c.Section, c.Key, "<default>"), *c.Expected);
        return;
    }
    // WriteSetting returns true exactly when the case expects bytes, and false for every refusal.
    EXPECT_EQ(profile.WriteSetting(c.Section, c.Key, *c.Value), c.Expected.has_value());
    // value_or(Before) means a refused write must leave the file byte for byte as it was.
    EXPECT_EQ(Bytes(path), c.Expected.value_or(c.Before));
    if (c.Expected) {
        // The same object reads back the value it just wrote.
        EXPECT_EQ(profile.ReadSetting(c.Section, c.Key, "<default>"), *c.Value);
    }
}

INSTANTIATE_TEST_SUITE_P(Profile, ProfileFileCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ProfileCase>& row) {
                             return std::string(row.param.Name);
                         });

// A section's keys as ReadKeys lists them: each once, as first spelled, where ReadSetting finds it;
// and whether HasSection finds the section, keys or none.
struct KeysCase
{
    // Used as the gtest name of the case.
    const char* Name;
    std::string Contents;
    std::vector<std::string> Expected;
    // What HasSection("S") must give; false only where "[S]" appears inside a comment.
    bool Section = true;
};

// "Key", "KEY" and "key" list once, as "Key", and "Other" from the later "[s]" is appended after
// it. Blanks are trimmed from "\t E = 2 ". An empty section is found but gives an empty list.
const KeysCase KeyCases[] = {
    {"InFileOrder", "[S]\nB=1\nA=2\n[T]\nC=3\n", {"B", "A"}},
    {"EachOnceAsFirstSpelled",
     "[S]\nKey=1\nKEY=2\n[T]\nX=0\n[s]\nkey=3\nOther=4\n",
     {"Key", "Other"}},
    {"OnlyLinesWithEquals", "[S]\n;C=1\nD\n\t E = 2 \n", {"E"}},
    {"SectionWithoutKeys", "[T]\nA=1\n[s]\n", {}},
    {"MissingSection", "[T]\nA=1\n; [S]\n", {}, false},
};

class ProfileKeysCase : public testing::TestWithParam<KeysCase>
{
};

// Each call uses a new ProfileFile, so each one reads the file itself.
TEST_P(ProfileKeysCase, OnARealFile)
{
    const KeysCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    Put(path, c.Contents);
    EXPECT_EQ(ProfileFile(path).ReadKeys("S"), c.Expected);
    EXPECT_EQ(ProfileFile(path).HasSection("S"), c.Section);
    // A file that does not exist has no sections.
    EXPECT_FALSE(ProfileFile(folder.filePath(QStringLiteral("missing.ini"))).HasSection("S"));
}

INSTANTIATE_TEST_SUITE_P(Profile, ProfileKeysCase, testing::ValuesIn(KeyCases),
                         [](const testing::TestParamInfo<KeysCase>& row) {
                             return std::string(row.param.Name);
                         });

TEST(ProfileFile, MissingFileGivesDefaultsAndTheFirstWriteCreatesFolderAndFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Two folders on this path do not exist yet.
    const QString path = folder.filePath(QStringLiteral("config/verbanel/Verbanel.ini"));
    ProfileFile profile(path);

    EXPECT_EQ(profile.ReadSetting("Port Settings", "Port", "1"), "1");
    // A read of a missing file must not create its folders.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("config"))));

    // The first write creates config, config/verbanel and the file, using Nl breaks because there
    // is no file to copy them from.
    EXPECT_TRUE(profile.WriteSetting("Port Settings", "Port", "3"));
    EXPECT_EQ(Bytes(path), "[Port Settings]" + Nl + "Port=3" + Nl);
    EXPECT_EQ(profile.ReadSetting("Port Settings", "Port", "1"), "3");
}

TEST(ProfileFile, ALinkStaysALinkAndItsTargetIsUpdated)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("dotfiles")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("config")));
    const QString target = folder.filePath(QStringLiteral("dotfiles/Verbanel.ini"));
    const QString link = folder.filePath(QStringLiteral("config/Verbanel.ini"));
    Put(target, "[Mode Settings]\nMode1=0\n");
    // The relative target is resolved from the link's own folder, config.
    ASSERT_TRUE(QFile::link(QStringLiteral("../dotfiles/Verbanel.ini"), link));

    ProfileFile profile(link);
    EXPECT_TRUE(profile.WriteSetting("Mode Settings", "Mode1", "1"));

    // The write goes through to the target, and the link is not replaced by a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Bytes(target), "[Mode Settings]\nMode1=1\n");
    // Neither the link's folder nor the target's folder keeps a temporary file.
    EXPECT_EQ(Entries(folder.filePath(QStringLiteral("config"))), QStringList{"Verbanel.ini"});
    EXPECT_EQ(Entries(folder.filePath(QStringLiteral("dotfiles"))), QStringList{"Verbanel.ini"});
}

TEST(ProfileFile, AFolderThatCannotBeWrittenLeavesTheOldFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    const std::string old = "[S]\nA=1\n";
    Put(path, old);
    // Without write permission, no new entry can be made in the folder.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
    // The probe checks whether the permissions bind for this user; root can still create the
    // probe, and then bound is false.
    const bool bound = !QFile(folder.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly);
    if (bound) {
        EXPECT_FALSE(ProfileFile(path).WriteSetting("S", "A", "2"));
        EXPECT_EQ(Bytes(path), old);
    }
    // The probe is removed and write permission restored before any skip, so that QTemporaryDir
    // can delete the folder.
    QFile::remove(folder.filePath(QStringLiteral("probe")));
    ASSERT_TRUE(QFile::setPermissions(folder.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (!bound)
        GTEST_SKIP() << "folder permissions do not bind for this user (root)";
    // No temporary file was left beside the settings file.
    EXPECT_EQ(Entries(folder.path()), QStringList{"Verbanel.ini"});
}

// A file size limit stands in for a full disk, and binds for root too.
TEST(ProfileFile, AWriteThatRunsOutOfRoomLeavesTheOldFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    const std::string old = "[Calibration]\nCh1Min=1000\n";
    Put(path, old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The old file is 26 bytes and fits; the new one, with 600 nines, cannot be written within 256
    // bytes.
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool stored =
        ProfileFile(path).WriteSetting("Calibration", "Ch1Max", std::string(600, '9'));
    // The limit and handler are restored before the checks, so a failing check cannot leave them
    // in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(stored);
    EXPECT_EQ(Bytes(path), old);
    EXPECT_EQ(Entries(folder.path()), QStringList{"Verbanel.ini"});
}

// A file that is there but may not be read: said, and never replaced.
TEST(ProfileFile, AnUnreadableFileIsSaidAndNeverWritten)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    Put(path, "[S]\nA=1\n");
    // Both a readable file and a missing file count as usable.
    EXPECT_EQ(ProfileFile(path).Unusable(), "");
    EXPECT_EQ(ProfileFile(folder.filePath(QStringLiteral("missing.ini"))).Unusable(), "");
    // Write-only: the file is there but cannot be read.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
    if (::access(QFile::encodeName(path).constData(), R_OK) == 0)
        GTEST_SKIP() << "file permissions do not bind for this user (root)";
    ProfileFile profile(path);
    // The message ends with the system's text for the error.
    EXPECT_EQ(profile.Unusable(), "cannot be read: Permission denied");
    EXPECT_EQ(profile.ReadSetting("S", "A", "0"), "0");
    // A file that cannot be read is never replaced, because its other settings would be lost.
    EXPECT_FALSE(profile.WriteSetting("S", "A", "2"));
    // Read permission is given back so Bytes can check the file.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(Bytes(path), "[S]\nA=1\n");
}

// stat follows links. A failure is reported with EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
struct stat Status(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info;
}

// The replaced file keeps the old one's mode, and its owner and group (which only root can give
// away, so that part runs as root).
TEST(ProfileFile, AWriteKeepsTheFilesModeAndOwner)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    // The list includes 0444: the write must succeed even on a file that is read-only for its
    // owner.
    for (const mode_t mode : {mode_t(0444), mode_t(0600), mode_t(0640), mode_t(0664)}) {
        SCOPED_TRACE(mode);
        Put(path, "[S]\nA=1\n");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the
        // file-type bits.
        const mode_t kept = Status(path).st_mode & 07777;
        ASSERT_TRUE(ProfileFile(path).WriteSetting("S", "A", std::to_string(mode)));
        EXPECT_EQ(Bytes(path), "[S]\nA=" + std::to_string(mode) + "\n");
        EXPECT_EQ(Status(path).st_mode & 07777, kept);
    }
    // Only root can give a file to another owner, so the rest runs only as root.
    if (::geteuid() != 0)
        return;
    constexpr uid_t Nobody = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(ProfileFile(path).WriteSetting("S", "A", "kept"));
    // The replaced file is still owned by nobody, in both owner and group, not by root, which did
    // the write.
    EXPECT_EQ(Status(path).st_uid, Nobody);
    EXPECT_EQ(Status(path).st_gid, Nobody);
    EXPECT_EQ(Status(path).st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(folder.path()), QStringList{"Verbanel.ini"});
}

// Where the process may not give the new file the old one's owner (another user's file in a folder
// it may write), nothing is replaced. Run as another user, so only where this one is root.
TEST(ProfileFile, AWriteThatCannotKeepTheOwnerLeavesTheFileAsItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as another user";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 0777 lets the child, running as nobody, create entries in the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    Put(path, "[S]\nA=1\n");
    // 0666 lets nobody read and write the root-owned file, so only the owner cannot be carried
    // over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    const QByteArray name = QFile::encodeName(path);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t Nobody = 65534;
        // The order matters: groups and gid are dropped while the process is still root, because
        // after setuid it may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(3);
        ::_exit(ProfileFile(QFile::decodeName(name)).WriteSetting("S", "A", "2") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it wrote; 3: could not become another user";
    EXPECT_EQ(Bytes(path), "[S]\nA=1\n");
    // Still root's file, with its mode unchanged.
    EXPECT_EQ(Status(path).st_uid, 0u);
    EXPECT_EQ(Status(path).st_mode & 07777, 0666u);
    EXPECT_EQ(Entries(folder.path()), QStringList{"Verbanel.ini"});
}

// Bytes this process has read, all files together.
long long BytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A large file is read once, not once a key; a change made behind its back is seen at the next
// read, and a write reads it once more and keeps what it wrote.
TEST(ProfileFile, ReadsTheFileOnceAndAgainOnlyWhenItChanges)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    // Each filler line is 2 + 1022 + 1 = 1025 bytes, so 4096 of them make 4,198,400 bytes, just
    // over the 4 MiB (4 << 20) that the first read must show.
    const std::string filler = "; " + std::string(1022, 'x') + "\n";
    std::string large;
    for (int i = 0; i < 4096; ++i)
        large += filler;
    Put(path, large + "[S]\nA=1\n");
    if (BytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io";

    ProfileFile profile(path);
    const long long before = BytesRead();
    EXPECT_EQ(profile.ReadSetting("S", "A", "0"), "1");
    // Only the first read should pass the whole file through read calls.
    const long long first = BytesRead() - before;
    for (int key = 0; key < 24; ++key)
        EXPECT_EQ(profile.ReadSetting("S", "A", "0"), "1");
    // A copy reads too, and must not read the file again either.
    const ProfileFile copy = profile;
    EXPECT_EQ(copy.ReadSetting("S", "A", "0"), "1");
    const long long again = BytesRead() - before - first;
    EXPECT_GE(first, 4 << 20);
    // The 1 MiB margin allows for small unrelated reads while staying far below one more pass over
    // the file.
    EXPECT_LT(again, 1 << 20);

    // Changing the file from outside must show at the next read.
    Put(path, large + "[S]\nA=22\n");
    EXPECT_EQ(profile.ReadSetting("S", "A", "0"), "22");
    ASSERT_TRUE(profile.WriteSetting("S", "B", "3"));
    const long long afterWrite = BytesRead();
    // The copy, made before the write, sees B=3 without reading the large file again.
    EXPECT_EQ(copy.ReadSetting("S", "B", "0"), "3");
    EXPECT_LT(BytesRead() - afterWrite, 1 << 20);
    EXPECT_EQ(Bytes(path), large + "[S]\nA=22\nB=3\n");
}

TEST(ProfileFile, ABatchLeavesTheBytesOfTheSameWritesOneByOne)
{
    const std::string before = "; Verbanel\r\n"
                               "[Reverse Settings]\r\n"
                               "Channel1 = 0\r\n"
                               "\r\n"
                               "; calibration follows\r\n"
                               "[Calibration]\r\n"
                               "Ch1Min=1000\r\n"
                               "[reverse settings]\r\n"
                               "Channel3=1";
    // "line\nbreak" is refused, so not all writes are stored, while the writes after it still are.
    const std::vector<ProfileWrite> writes = {
        {"Reverse Settings", "Channel1", "1"}, {"Reverse Settings", "Channel2", "0"},
        {"Reverse Settings", "Channel3", "0"}, {"Mode Settings", "Mode1", "1"},
        {"Calibration", "Ch1Min", "980"},      {"Calibration", "Ch1Max", "line\nbreak"},
        {"Mode Settings", "Mode2", "0"},       {"Calibration", "Ch1Min", "990"},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString batchPath = folder.filePath(QStringLiteral("batch.ini"));
    const QString singlePath = folder.filePath(QStringLiteral("single.ini"));
    Put(batchPath, before);
    Put(singlePath, before);

    ProfileFile single(singlePath);
    bool allStored = true;
    for (const ProfileWrite& write : writes)
        allStored = single.WriteSetting(write.Section, write.Key, write.Value) && allStored;
    // The batch returns false when any of its writes is refused, just as the single writes do.
    EXPECT_EQ(ProfileFile(batchPath).WriteSettings(writes), allStored);

    EXPECT_FALSE(allStored);
    EXPECT_EQ(Bytes(batchPath), Bytes(singlePath));
    // Channel1 keeps its " =" spelling and Channel2 goes in before the blank line. Channel3 is
    // updated in the later "[reverse settings]" and its last line gains CRLF. The new "[Mode
    // Settings]" goes at the end with the file's CRLF, and Ch1Min holds the last value written.
    EXPECT_EQ(Bytes(batchPath), "; Verbanel\r\n"
                                "[Reverse Settings]\r\n"
                                "Channel1 =1\r\n"
                                "Channel2=0\r\n"
                                "\r\n"
                                "; calibration follows\r\n"
                                "[Calibration]\r\n"
                                "Ch1Min=990\r\n"
                                "[reverse settings]\r\n"
                                "Channel3=0\r\n"
                                "[Mode Settings]\r\n"
                                "Mode1=1\r\n"
                                "Mode2=0\r\n");
}

// A batch is planned in one walk over the file: whatever the file's shape, it leaves the bytes
// that the same writes one by one leave.
TEST(ProfileFile, ABatchInOneWalkIsTheWritesOneByOne)
{
    // Includes writes with other letter case, new sections, a refused "Bad]", one value written
    // twice and an empty value.
    const std::vector<ProfileWrite> writes = {
        {"Comms Settings", "Port", "2"},
        {"Calibration", "Ch1Min", "12"},
        {"New", "A", "1"},
        {"Calibration", "Ch2Max", "240"},
        {"comms settings", "port", "3"},
        {"Comms Settings", "Settings", "9600,N,8,1"},
        {"New", "B", "2"},
        {"Other", "C", "3"},
        {"New", "a", "4"},
        {"Bad]", "K", "0"},
        {"Calibration", "Ch1Min", "12"},
        {"Comms Settings", "Extra", ""},
    };
    // The files cover empty, byte order mark only, no final break, CRLF, lone CR, repeated
    // sections and text after a bracket.
    const std::string befores[] = {
        "",
        "\xEF\xBB\xBF",
        "; only a comment",
        "[Comms Settings]\nPort=1",
        "[Comms Settings]\nPort=1\n[Calibration]\nCh1Min=1000\nCh2Max=0",
        "[Calibration]\r\nCh1Min = 7\r\n\r\n[Comms Settings]\r\n; port\r\n",
        "[Calibration]\rCh1Min=7\r[Comms Settings]\r\n",
        "[Comms Settings]\n[x]\n[comms settings]\nSettings=1200,N,8,1\nPort=4\n[Calibration]",
        "  [New]  trailing\nb=0\n[Other]\n",
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const std::string& before : befores) {
        const QString batchPath = folder.filePath(QStringLiteral("batch.ini"));
        const QString singlePath = folder.filePath(QStringLiteral("single.ini"));
        Put(batchPath, before);
        Put(singlePath, before);
        ProfileFile single(singlePath);
        bool allStored = true;
        for (const ProfileWrite& write : writes)
            allStored = single.WriteSetting(write.Section, write.Key, write.Value) && allStored;
        ProfileFile batch(batchPath);
        EXPECT_EQ(batch.WriteSettings(writes), allStored);
        // Streaming the starting file makes a failure show which shape differed.
        EXPECT_EQ(Bytes(batchPath), Bytes(singlePath)) << before;
        // What was written reads back.
        EXPECT_EQ(batch.ReadSetting("Comms Settings", "Settings", ""), "9600,N,8,1") << before;
    }
}

// Something other than a regular file where the settings file should be.
struct NodeCase
{
    const char* Name;
    // Makes the node at path, using folder for helper entries; it returns false when the node
    // cannot be made.
    std::function<bool(const QString& path, const QString& folder)> Make;
    // What Unusable says of it.
    std::string Problem;
};

bool MakeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

const NodeCase NodeCases[] = {
    {"Fifo", [](const QString& path, const QString&) { return MakeFifo(path); }, "is a FIFO"},
    {"LinkToAFifo",
     [](const QString& path, const QString& folder) {
         // The link points at a FIFO beside the settings file.
         const QString fifo = folder + QStringLiteral("/fifo");
         return MakeFifo(fifo) && QFile::link(fifo, path);
     },
     "is a FIFO"},
    {"Socket",
     [](const QString& path, const QString&) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray name = QFile::encodeName(path);
         // The zero-initialised sun_path needs room for a terminating NUL, so a path that does not
         // fit leaves the case unmade.
         if (name.size() >= qsizetype(sizeof address.sun_path))
             return false;
         std::copy(name.begin(), name.end(), address.sun_path);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         // bind creates the socket's node on disk, and it stays there after close.
         const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
     },
     "is a socket"},
    // A device that gives bytes without end.
    {"LinkToADevice",
     [](const QString& path, const QString&) {
         // Reading it would never reach an end.
         return QFile::link(QStringLiteral("/dev/zero"), path);
     },
     "is a device"},
    {"Folder", [](const QString& path, const QString&) { return QDir().mkdir(path); },
     "is a folder"},
    {"LinkLoop",
     [](const QString& path, const QString& folder) {
         // Each link points at the other, so resolving either never ends.
         return QFile::link(folder + QStringLiteral("/loop"), path) &&
                QFile::link(path, folder + QStringLiteral("/loop"));
     },
     "is a symbolic link that leads round in a loop"},
};

class ProfileNodeCase : public testing::TestWithParam<NodeCase>
{
};

// Read and written without ever waiting: defaults, no keys, and nothing written or replaced.
TEST_P(ProfileNodeCase, ReadsAsUnreadableAndIsNeverWritten)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Verbanel.ini"));
    ASSERT_TRUE(GetParam().Make(path, folder.path()));
    struct stat before
    {
    };
    // lstat records the node itself, not what a link points to.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);

    const std::vector<ProfileWrite> writes{{"Mode Settings", "Mode1", "True"}};
    const std::string problem = GetParam().Problem;
    // Run on another thread so that an open that blocks, as on a FIFO with no writer, cannot hang
    // the test. The captured references stay valid because get waits for the thread.
    auto done = std::async(std::launch::async, [&path, &writes, &problem] {
        ProfileFile profile(path);
        return profile.Unusable() == problem &&
               profile.ReadSetting("Port Settings", "Port", "1") == "1" &&
               profile.ReadKeys("Port Devices").empty() &&
               !profile.WriteSetting("Port Settings", "Port", "3") &&
               !profile.WriteSettings(writes);
    });
    // Every 5 seconds without a result: the first time counts as a failure, then a non-blocking
    // open for writing releases a reader blocked on a FIFO.
    for (int waits = 0; done.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
         ++waits) {
        if (waits == 0)
            ADD_FAILURE() << "waits on it";
        // A writer lets an open of a FIFO end, so that the test can.
        ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_TRUE(done.get());

    struct stat after
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // Same inode and mode: the node was neither replaced nor changed.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(Profile, ProfileNodeCase, testing::ValuesIn(NodeCases),
                         [](const testing::TestParamInfo<NodeCase>& row) {
                             return std::string(row.param.Name);
                         });

} // namespace
