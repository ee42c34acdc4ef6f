// Modal message boxes of the Qt face with the MB_* flags and ID* results, or the tests' hook.
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "device/UserInterface.h"

namespace {

TMessageBoxAnswerer& Answerer()
{
    static TMessageBoxAnswerer answerer;
    return answerer;
}

struct TButtonSpec {
    QMessageBox::StandardButton Button;
    int Result;
};

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;  // MB_ICONWARNING
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags)
{
    if (Answerer())
        return Answerer()({text, caption, flags});

    // the buttons of each MB_* button set, the first being the default, and what Escape gives
    std::vector<TButtonSpec> buttons;
    int escapeResult = IDOK;
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        escapeResult = IDCANCEL;
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        escapeResult = IDCANCEL;
        break;
    case MB_YESNO:
        // Windows lets nobody escape a Yes/No box; here Escape and the close button count as No
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        escapeResult = IDNO;
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        escapeResult = IDOK;
        break;
    }

    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    // Windows boxes break lines at CR LF; a lone CR would show as a stray glyph here
    box.setText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setIcon(IconOf(flags));
    QAbstractButton* first = nullptr;
    for (const TButtonSpec& b : buttons) {
        QAbstractButton* button = box.addButton(b.Button);
        if (first == nullptr)
            first = button;
        if (b.Result == escapeResult)
            box.setEscapeButton(button);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(first));
    box.exec();

    QAbstractButton* clicked = box.clickedButton();
    for (const TButtonSpec& b : buttons)
        if (clicked != nullptr && clicked == box.button(b.Button))
            return b.Result;
    return escapeResult;
}
