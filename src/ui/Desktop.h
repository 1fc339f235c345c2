#pragma once

class QWidget;

// Where the program's windows go on the desktop.
namespace Desktop {

// Places a window in the middle of the screen it is on (or the primary screen).
void CentreOnScreen(QWidget* window);

} // namespace Desktop
