#pragma once

#include "support/Controls.h"
#include "support/EventLoop.h"
#include "support/Pty.h"
#include "support/QtPrinters.h"
#include "support/SettingsFolder.h"
#include "support/TestTime.h"
#include "ui/Form1.h"
#include "ui/Form3.h"

#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

// The program in this process: a settings folder whose port 1 leads to a pseudo-terminal, the main
// window, and beeps and the program's end counted instead of done. Controls are found as a
// screen reader finds them, by name.
class WindowTest : public testing::Test
{
protected:
    void TearDown() override { form.reset(); }

    // The settings file: the given lines, and port 1 leading to the pseudo-terminal.
    void WriteSettings(const QByteArray& lines, const QString& port1 = {})
    {
        folder.Write(lines + "[Port Devices]\n1=" +
                     (port1.isEmpty() ? pty.SlavePath() : port1).toLocal8Bit() + "\n");
    }

    // The window, its port keeping its lock files in a folder of the test's own: a lock that a
    // killed program left for a pseudo-terminal's number elsewhere is no business of these tests.
    void Create()
    {
        form = std::make_unique<Form1>(settings, DesktopActions{.Beep = [this] { ++beeps; },
                                                                .EndProgram = [this] { ++ends; }});
        Port().SetLockDirectories({locks.path()});
    }
    // The window on a clock that moves only as the test moves `now`.
    void CreateOnOwnClock()
    {
        form = std::make_unique<Form1>(
            settings, DesktopActions{.Beep = [this] { ++beeps; }, .EndProgram = [this] { ++ends; }},
            UiClock([this] { return now; },
                    [this] {
                        return WallAtStart + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 now - TestTime::At(0))
                                                 .count();
                    }));
        Port().SetLockDirectories({locks.path()});
    }

    // Runs the action once the next modal loop (a dialog's) is running.
    static void InModal(std::function<void()> action, int delayMs = 0)
    {
        QTimer::singleShot(delayMs, std::move(action));
    }

    // Start-up, with the splash closed at once by its OK button.
    void LoadClosingSplashByOk()
    {
        InModal([this] { Control<QPushButton>(AboutBox(), QStringLiteral("cmdOK"))->click(); });
        form->Form_Load();
    }

    // A control of the main window's client area.
    template <typename T> T* Find(const QString& name) const
    {
        return Control<T>(form->centralWidget(), name);
    }
    // The dialogs as they stand: null before their first use and after their close button.
    Form3* AboutBox() const { return form->findChild<Form3*>(QStringLiteral("Form3")); }
    QDialog* PortDialog() const { return form->findChild<QDialog*>(QStringLiteral("Form2")); }
    SerialPort& Port() const { return *Control<SerialPort>(form.get(), QStringLiteral("MSComm1")); }

    // Value, minimum, maximum and percentage of channel 1 to 8, as the table shows them.
    QStringList Row(int channel) const
    {
        QStringList row;
        for (const char* column : {"In", "Min", "Max", "P"})
            row << Find<Label>(QLatin1String(column) + QString::number(channel))->Caption();
        return row;
    }

    SettingsFolder folder;
    ProfileFile settings{folder.FilePath()};
    QTemporaryDir locks;
    Pty pty;
    std::unique_ptr<Form1> form;
    // The own clock's time, and its wall clock at the test program's start: 2023-11-14 22:13:20.
    LinkStats::TimePoint now = TestTime::At(0);
    static constexpr std::int64_t WallAtStart = 1'700'000'000'000;
    int beeps = 0;
    int ends = 0;
};
