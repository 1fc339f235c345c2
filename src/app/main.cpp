#include "ui/AppIcon.h"
#include "ui/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    Form1 form;
    QObject::connect(&form, &Form1::ExitRequested, &app, [] { std::exit(0); });
    form.show();
    return app.exec();
}
