// Makes the README's pictures of the window: the real window on the offscreen platform, the
// simulated device registered as a virtual port, the status line after a successful Test, one
// picture per language, and the window during a calibration of a device that runs fast.
// usage: zel-screenshots <folder>   (writes screenshot-en.png, screenshot-ru.png, screenshot-calibration.png)
//        zel-screenshots --form-table  (prints the form design the pictures show:
//                                      scripts/screenshots.sh keeps it beside them as docs/screenshots-form.txt)
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MainFormQt.h"
#include "MessageBoxes.h"
#include "form/FormDesign.h"
#include "platform/Format.h"
#include "ports/PortMap.h"
#include "sim/SimDevice.h"

namespace {

// the window's client area under a plain title strip that carries its caption
QImage Picture(TfrmMain& window)
{
    const QPixmap client = window.grab();
    const int title = 26;
    QImage image(client.width() + 2, client.height() + title + 1, QImage::Format_ARGB32);
    image.fill(QColor(0x8a, 0x8f, 0x96));
    QPainter p(&image);
    p.fillRect(QRect(1, 1, client.width(), title - 1), QColor(0xe8, 0xea, 0xed));
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x22, 0x26));
    p.drawText(QRect(10, 1, client.width() - 20, title - 1), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    p.drawPixmap(1, title, client);
    return image;
}

// clicks the button and handles the window's events until the run it started has ended (at most a few minutes)
void RunClick(QPushButton* button)
{
    auto* window = qobject_cast<TfrmMain*>(button->window());
    button->click();
    QDeadlineTimer deadline(300000);
    while (window != nullptr && window->Logic().Running() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::string(argv[1]) == "--form-table") {
        std::fputs(FormDesignText().c_str(), stdout);
        return 0;
    }
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel-screenshots <folder> | --form-table\n");
        return 2;
    }
    InitFormatSettings();
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // the simulator's virtual port where a user's goes without a runtime folder (/tmp/zel-ports-<uid>),
    // as the pictures show it, not in this program's own private runtime folder; the settings and
    // records stay in its private folders
    unsetenv("XDG_RUNTIME_DIR");

    // a line as a USB adapter gives it, and a device 23 ppm fast (2 s a day) for the calibration
    TSimOptions options = UsbAdapterLine();
    options.RateErrorPpm = 23.4;
    TSimDevice sim(options);
    sim.Start();
    sim.RegisterVirtualPort("zel-sim");
    // nothing in the pictures waits for an answer
    SetMessageBoxAnswerer([](const TMessageBoxCall& box) {
        std::fprintf(stderr, "message box: %s\n", box.Text.c_str());
        return 1;
    });

    QTemporaryDir settings;
    // an existing firmware file, so the flash button shows as it does in use
    const std::string firmwareFolder = "/tmp/zel-firmware";
    const std::string firmware = firmwareFolder + "/clock-1.2.300.hex";
    QDir().mkpath(QString::fromStdString(firmwareFolder));
    if (FILE* hex = std::fopen(firmware.c_str(), "wb")) {
        std::fputs(":00000001FF\n", hex);
        std::fclose(hex);
    }
    int result = 0;
    for (const char* lang : {"en", "ru"}) {
        const std::string ini = settings.filePath(QStringLiteral("zel-setup.ini")).toStdString();
        FILE* f = std::fopen(ini.c_str(), "wb");
        std::fprintf(f, "[Main]\nLang=%s\nComPort=%s\nFirmwareFileName=%s\n", lang,
                     (VirtualPortFolder() + "/zel-sim").c_str(), firmware.c_str());
        std::fclose(f);
        TfrmMain window(CreateSystemPortMap(), ini);
        // the runs' records go to the pictures' own folder, not the user's
        window.Logic().SetRecordFile(settings.filePath(QStringLiteral("records.jsonl")).toStdString());
        window.show();
        RunClick(window.btnTestConn);
        QApplication::processEvents();
        const QString file = folder + QStringLiteral("/screenshot-%1.png").arg(QLatin1String(lang));
        if (!Picture(window).save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            result = 1;
        }
        std::printf("%s: %s\n", qPrintable(file), qPrintable(window.lblStatus->text()));
    }
    {
        // the calibration three quarters of a minute into a run of a minute, its question answered No
        const std::string ini = settings.filePath(QStringLiteral("zel-setup.ini")).toStdString();
        FILE* f = std::fopen(ini.c_str(), "wb");
        std::fprintf(f, "[Main]\nLang=en\nComPort=%s\nFirmwareFileName=%s\nCalibrationSeconds=60\n",
                     (VirtualPortFolder() + "/zel-sim").c_str(), firmware.c_str());
        std::fclose(f);
        TfrmMain window(CreateSystemPortMap(), ini);
        window.Logic().SetRecordFile(settings.filePath(QStringLiteral("records.jsonl")).toStdString());
        window.show();
        const QString file = folder + QStringLiteral("/screenshot-calibration.png");
        QString status;
        QTimer::singleShot(45000, &window, [&] {
            if (!Picture(window).save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                result = 1;
            }
            status = window.lblStatus->text();
        });
        RunClick(window.btnCalibrate);
        std::printf("%s: %s\n", qPrintable(file), qPrintable(status));
    }
    sim.Stop();
    QDir(QString::fromStdString(firmwareFolder)).removeRecursively();
    return result;
}
