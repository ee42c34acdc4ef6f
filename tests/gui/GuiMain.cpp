// The main of every GUI test program: one QApplication on the offscreen platform for all cases.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/Format.h"

int main(int argc, char** argv)
{
    // the window is driven without a screen, also when ctest's environment is not in place
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InitFormatSettings();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
