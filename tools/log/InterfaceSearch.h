#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <optional>

// verbanel-log --find: listens at once, for `listen`, to every serial port that Verbanel numbers
// and every device of the settings file's "Port Devices", at the given line settings or else the
// stored ones, and prints to `out` a line for each and the conclusion. Ends early on an interrupt.
// 0 when a port looks like an interface, 1 when none does, 2 for line settings that are refused.
int FindInterface(QCoreApplication& app, std::chrono::milliseconds listen,
                  const std::optional<QString>& settings, std::FILE* out);
