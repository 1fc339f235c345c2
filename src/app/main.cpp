#include "settings/ProfileFile.h"
#include "settings/TerminationSignals.h"
#include "ui/AppIcon.h"
#include "ui/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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
