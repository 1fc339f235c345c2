#pragma once

#include "link/ChannelMonitor.h"
#include "link/LinkCheckReport.h"
#include "ui/UiClock.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;

// The Test link window: a test of the link for a set time, run on the frames the receive path
// decodes while the main window goes on showing them. It says what to do and fills a checklist
// per channel as it runs; at its end it gives the verdict, the figures and the channels' trace,
// to save as an HTML report or copy as text.
class LinkTestWindow : public QWidget
{
    Q_OBJECT

public:
    // The lengths on offer, in seconds; the middle one is chosen at first.
    static constexpr int Lengths[] = {30, 60, 120};

    // `source` gives the report's head for a test that ended at the time given: the port, its
    // device, the line settings and the stick mode then. `clock` is the one the receive path
    // dates frames by.
    using SourceFunction = std::function<LinkCheckSource(const QDateTime& ended)>;
    LinkTestWindow(ChannelMonitor& monitor, SourceFunction source, UiClock clock, QWidget* parent);
    ~LinkTestWindow() override;

    // Shows it in front: the first time beside the main window where the screen has room.
    void Open();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QHBoxLayout* BuildBar();
    void BuildRunPage(QWidget* page);
    void BuildResultPage(QWidget* page);
    void StartTest();
    void CancelTest();
    // While it runs: the time left and the checklist; the end when it is time.
    void Tick();
    void EndTest();
    void ShowResult();
    void ShowChecklist(const LinkCheckProgress& progress);
    void SetCell(int row, int column, const QString& text);
    void SaveReport();
    void CopyText();
    void ShowProblem(const QString& text);
    void SetRunning(bool running);
    // What to do now, said above the bar and as the bar's description alike.
    void SetStep(const QString& text);
    void ShowPicture();
    void Place();

    ChannelMonitor& m_monitor;
    SourceFunction m_source;
    const UiClock m_clock;
    std::optional<LinkCheckResult> m_result;
    LinkCheckSource m_resultSource;
    QString m_text;

    QComboBox* m_length;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QLabel* m_step;
    QStackedWidget* m_pages;
    QTableWidget* m_checklist;
    QLabel* m_verdict;
    QLabel* m_picture;
    QScrollArea* m_pictureArea;
    QPlainTextEdit* m_report;
    QPushButton* m_save;
    QPushButton* m_copy;
    QLabel* m_saved;
    QTimer m_tick;
    bool m_placed = false;
};
