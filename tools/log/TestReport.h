#pragma once

#include "link/LinkCheckReport.h"

#include <cstdio>
#include <string>

// The end of verbanel-log --test: the report as text on `out` and, given a path, as HTML; without
// frames, what to check instead, on stderr. The exit code: 0 for a healthy link, 3 when the test
// found problems, 1 when there was nothing to report or the HTML could not be written.
int SayTestReport(const LinkCheckResult& result, const LinkCheckSource& source,
                  const std::string& htmlPath, std::FILE* out);
