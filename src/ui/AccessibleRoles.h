#pragma once

// What a screen reader is told of the program's own windows and controls where Qt's words fall
// short: the Link monitor and the Test link window as windows of their own (a plain widget shown
// as a window reads as a filler), and a tab bar's selected page (TabBarAccessible). Installed
// once; each window that needs it calls it.
namespace AccessibleRoles {

void Install();

} // namespace AccessibleRoles
