#pragma once

#include "LogOptions.h"
#include "capture/CaptureWriter.h"

#include <QCoreApplication>
#include <QString>

// verbanel-log --test: the link test over a port or terminal device for the test's length, or
// over a whole file or pipe, and its report. Each gives the exit code.

// The port or device the options name; `capture` takes every read as it comes. Ctrl-C ends it
// with no report.
int TestDevice(QCoreApplication& app, const LogOptions& options, const QString& settings,
               CaptureWriter* capture);

// The file, pipe or standard input the options name, read to its end.
int TestStream(const LogOptions& options);
