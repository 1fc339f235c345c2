#pragma once

#include <functional>

class QWidget;

// The few things the program asks of the desktop itself. Beep and EndProgram each go through one
// replaceable function, so that tests can count beeps and keep their process.
namespace Desktop {

// The system's default short alert sound.
void Beep();
// Ends the process at once: no close handling of any window, no event loop, nothing after it.
// Callers put nothing after it; a test's replacement returns.
void EndProgram();

void SetBeepHandler(std::function<void()> handler);
void SetEndProgramHandler(std::function<void()> handler);

// Places a window in the middle of the screen it is on (or the primary screen).
void CentreOnScreen(QWidget* window);

} // namespace Desktop
