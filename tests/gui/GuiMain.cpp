// The main of every GUI test program: one QApplication on the offscreen platform for all cases.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/Format.h"

namespace {

// the offscreen platform says so for every dialog; it says nothing about the window under test
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qt_message_output(type, context, message);
}

}  // namespace

// ThreadSanitizer reads this at start (only in a -fsanitize=thread build). Qt is not built with it,
// so what Qt's own threads (the file dialog's file-info gatherer) do under Qt's own locks looks like
// races from here; only calls made from inside Qt are left out, our code stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}

int main(int argc, char** argv)
{
    // the window is driven without a screen, also when ctest's environment is not in place
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // two monitors side by side, the primary one on the left, so that a window's place can be checked
    // against both; other platforms give what the machine has
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = screens.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [
                {"name": "primary", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
                {"name": "second", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
            ]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        }
    }
    qInstallMessageHandler(QuietHandler);
    QApplication application(argc, argv);
    InitFormatSettings();
    // a window a test makes on its own records into a folder of this program's, never the user's
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
