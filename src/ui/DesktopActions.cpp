#include "ui/DesktopActions.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

DesktopActions DesktopActions::Real()
{
    return {
        .Beep = [] { QApplication::beep(); },
        .EndProgram =
            [] {
                std::fflush(nullptr);
                // Not exit(): that would run destructors of objects Qt still uses, and quit()
                // would close the windows, running their close handling a second time.
                std::_Exit(0);
            },
    };
}
