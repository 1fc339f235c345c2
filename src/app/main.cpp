#include "lifecycle/TerminationSignals.h"
#include "port/ProcessFacts.h"
#include "port/SystemAccessFacts.h"
#include "settings/ProfileFile.h"
#include "settings/StoredSettings.h"
#include "ui/AppIcon.h"
#include "ui/Form1.h"
#include "ui/Version.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void PrintUsage()
{
    const QByteArray settings = SettingsFilePath().toLocal8Bit();
    std::printf(
        "Usage: verbanel [--help | --version]\n"
        "\n"
        "Verbanel checks a serial PPM interface: the adapter that reads a radio-control\n"
        "transmitter's PPM signal and streams its channels to a serial port. It shows every\n"
        "channel live with its calibrated range, both sticks as dots, and a warning when the\n"
        "signal is lost; the status line's tooltip tells how the link fares.\n"
        "\n"
        "Getting started:\n"
        "  verbanel-log --find   tells which serial port the interface is on, and how to make\n"
        "                        it Verbanel's port 1\n"
        "  verbanel-sim          an interface simulator on a pseudo-terminal, for trying\n"
        "                        Verbanel without hardware (see verbanel-sim --help)\n"
        "\n"
        "Its settings (port, line settings, Reverse boxes, stick mode, calibration) are kept in\n"
        "  %s\n"
        "\n"
        "  --help     show this text\n"
        "  --version  show the version\n"
        "Qt's own options (-platform, -display, -style and so on) go to Qt.\n",
        settings.constData());
}

// Qt's own options, as its documentation lists them for an application with widgets: those that
// take a value (as the next argument or after "="), and those that stand alone. Qt takes them with
// one dash or two.
constexpr std::string_view QtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                                   "platformtheme",   "plugin",
                                                   "qwindowgeometry", "qwindowicon",
                                                   "qwindowtitle",    "session",
                                                   "display",         "geometry",
                                                   "style",           "stylesheet",
                                                   "title",           "name",
                                                   "visual",          "fontengine",
                                                   "dialogs",         "qmljsdebugger"};
constexpr std::string_view QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The first argument that is neither ours nor Qt's; none when every one is.
std::optional<std::string> UnknownArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with('-') || arg == "-" || arg == "--")
            return std::string(arg);
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (std::find(std::begin(QtOptionsWithValue), std::end(QtOptionsWithValue), name) !=
            std::end(QtOptionsWithValue)) {
            if (equals == std::string_view::npos && ++i >= argc)
                return std::string(argv[i - 1]);
            continue;
        }
        if (equals != std::string_view::npos ||
            std::find(std::begin(QtFlags), std::end(QtFlags), name) == std::end(QtFlags))
            return std::string(argv[i]);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window or settings file is touched, so that they work without a
    // display and leave nothing behind.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("verbanel %d.%d.%d\n", BuildVersion::Major(), BuildVersion::Minor(),
                        BuildVersion::Revision());
            return 0;
        }
    }

    if (const std::optional<std::string> unknown = UnknownArgument(argc, argv)) {
        std::fprintf(stderr, "verbanel: unknown argument '%s' (try --help)\n", unknown->c_str());
        return 2;
    }

    // On X11, shared-memory images make every paint wait for the server to be done with the
    // last one; the window's small changes go cheaper through the connection itself.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    // Ties the windows to the desktop entry, which names the icon a Wayland desktop shows.
    QGuiApplication::setDesktopFileName(QStringLiteral(VERBANEL_APP_ID));
    app.setWindowIcon(AppIcon());
    // The program ends only through its shutdown, never because a window closed.
    app.setQuitOnLastWindowClosed(false);

    ProfileFile settings(SettingsFilePath());
    // A save killed before its rename leaves its temporary file; one younger than this process
    // may be another Verbanel's save under way.
    const std::optional<ProcessEntry> self =
        ProcessFacts::Process(SystemAccessFacts::OwnPid(), QString());
    const qint64 started = self && self->StartedMs ? *self->StartedMs : ProcessFacts::NowMs();
    if (const std::string failed = settings.RemoveLeftovers(started); !failed.empty())
        std::fprintf(stderr, "verbanel: %s\n", failed.c_str());
    // The window's status line tells it too; here it reaches whoever started the program.
    if (const std::string note = StoredSettings::UnusableNote(settings); !note.empty())
        std::fprintf(stderr, "verbanel: %s\n", note.c_str());
    Form1 form(settings);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::Received, &form, &Form1::FExit_Click);

    form.Form_Load();
    form.show();
    return app.exec();
}
