#include "process/TerminationSignals.h"
#include "settings/ProfileFile.h"
#include "ui/AppIcon.h"
#include "ui/Form1.h"
#include "ui/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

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
    Form1 form(settings);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::Received, &form, &Form1::FExit_Click);

    form.Form_Load();
    form.show();
    return app.exec();
}
