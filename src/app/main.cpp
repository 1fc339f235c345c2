#include "settings/ProfileFile.h"
#include "settings/TerminationSignals.h"
#include "ui/AppIcon.h"
#include "ui/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
