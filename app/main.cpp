// zel-setup: sets up the ZEL real-time clock device over a serial port.
#include <QApplication>

#include "MainFormQt.h"
#include "platform/AppPaths.h"
#include "platform/Format.h"
#include "ports/PortMap.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InitFormatSettings();
    TfrmMain window(CreateSystemPortMap(), SettingsFilePath());
    frmMain = &window;
    // a HEX file given on the command line (a file dropped on the program) is the firmware file
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        const std::string fileName = arguments.at(1).toStdString();
        window.Logic().HandlerBoundary([&] { window.Logic().FileDropped(fileName); });
    }
    window.show();
    const int result = application.exec();
    frmMain = nullptr;
    return result;
}
