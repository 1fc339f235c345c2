#pragma once

#include <functional>

// What the program asks of the desktop beyond its windows: the alert sound, and ending the
// process. main() gives the window the real ones; a test gives ones that count and return.
struct DesktopActions
{
    // The system's default short alert sound.
    std::function<void()> Beep;
    // Ends the process at once: no close handling of any window, no event loop, nothing after
    // it. Callers put nothing after it.
    std::function<void()> EndProgram;

    static DesktopActions Real();
};
