// zel-setup: sets up the ZEL real-time clock device over a serial port.
#include <QApplication>

#include "MainForm.h"
#include "platform/AppPaths.h"
#include "platform/Format.h"
#include "ports/PortMap.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    InitFormatSettings();
    TfrmMain window(CreateSystemPortMap(), SettingsFilePath());
    frmMain = &window;
    window.show();
    const int result = application.exec();
    frmMain = nullptr;
    return result;
}
