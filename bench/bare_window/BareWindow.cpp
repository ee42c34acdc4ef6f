// The yardstick of bench/startup: an empty 480 x 240 Qt window and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(480, 240);
    window.show();
    return application.exec();
}
