/*
 * Ends a link test: without frames, only the no-frames advice on stderr and exit 1; otherwise the
 * text report, then the optional HTML file.
 */
#include "TestReport.h"

#include "report/ReportFile.h"

int SayTestReport(const LinkCheckResult& result, const LinkCheckSource& source,
                  const std::string& htmlPath, std::FILE* out)
{
    if (result.Link.Frames == 0) {
        std::fprintf(stderr, "verbanel-log: %s\n", NoFramesText(result).c_str());
        return 1;
    }
    const std::string text = LinkCheckText(result, source);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    if (!htmlPath.empty()) {
        const std::string failed =
            ReportFile::Save(QString::fromLocal8Bit(htmlPath), result, source);
        if (!failed.empty()) {
            std::fprintf(stderr, "verbanel-log: the HTML report was not written: %s\n",
                         failed.c_str());
            return 1;
        }
    }
    // 3 marks a completed test that found problems, apart from the 1 for failures.
    return result.Problems.empty() ? 0 : 3;
}
