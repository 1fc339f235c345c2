// GoogleTest's main inside a Qt application, so that tests can run the event loop.
#include <gtest/gtest.h>

#ifdef VERBANEL_WIDGET_TESTS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef VERBANEL_WIDGET_TESTS
    // Real widgets, no display needed; QT_QPA_PLATFORM set by hand still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
