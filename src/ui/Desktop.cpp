#include "Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

std::function<void()>& BeepHandler()
{
    static std::function<void()> handler = [] { QApplication::beep(); };
    return handler;
}

std::function<void()>& EndHandler()
{
    static std::function<void()> handler = [] {
        std::fflush(nullptr);
        // Not exit(): that would run destructors of objects Qt still uses, and quit() would
        // close the windows, running their close handling a second time.
        std::_Exit(0);
    };
    return handler;
}

} // namespace

namespace Desktop {

void Beep()
{
    BeepHandler()();
}

void EndProgram()
{
    EndHandler()();
}

void SetBeepHandler(std::function<void()> handler)
{
    BeepHandler() = std::move(handler);
}

void SetEndProgramHandler(std::function<void()> handler)
{
    EndHandler() = std::move(handler);
}

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}

} // namespace Desktop
