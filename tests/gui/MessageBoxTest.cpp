// The real message box behind TUserInterface::MessageBox: the buttons and icon of each MB_* flag
// set, the ID* code of each button, and what Escape and the close button give.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "MessageBoxes.h"
#include "device/UserInterface.h"

namespace {

// What the test does to the open box. Close calls the widget's close(), which takes the same close
// event as the title bar's button.
enum class TAction { Escape, Close, Enter, Click };

struct TBoxCase {
    const char* Name;
    unsigned Flags;
    // Their order does not matter, since both sides are sorted before they are compared.
    std::vector<QMessageBox::StandardButton> Buttons;
    QMessageBox::Icon Icon;
    TAction Action;
    // Left as {} elsewhere, which is QMessageBox::NoButton and is not read.
    QMessageBox::StandardButton Clicked;  // for TAction::Click
    int Expected;
};

// Escape gives Cancel where there is one, otherwise No, and OK for a single button.
// TBoxScript::Handle falls back to the same codes, so a change here has to be made there too.
const TBoxCase kBoxCases[] = {
    {"ok by escape", MB_OK | MB_ICONERROR, {QMessageBox::Ok}, QMessageBox::Critical, TAction::Escape, {}, IDOK},
    {"ok by enter", MB_OK | MB_ICONINFORMATION, {QMessageBox::Ok}, QMessageBox::Information, TAction::Enter, {}, IDOK},
    {"okcancel escape", MB_OKCANCEL, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::NoIcon, TAction::Escape, {},
     IDCANCEL},
    {"okcancel ok", MB_OKCANCEL, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::NoIcon, TAction::Click,
     QMessageBox::Ok, IDOK},
    {"yesno escape", MB_YESNO | MB_ICONQUESTION, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Question,
     TAction::Escape, {}, IDNO},
    {"yesno close", MB_YESNO | MB_ICONQUESTION, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Question,
     TAction::Close, {}, IDNO},
    {"yesno enter takes the first", MB_YESNO | MB_ICONQUESTION, {QMessageBox::Yes, QMessageBox::No},
     QMessageBox::Question, TAction::Enter, {}, IDYES},
    {"yesno no", MB_YESNO, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::NoIcon, TAction::Click, QMessageBox::No,
     IDNO},
    {"yesnocancel escape", MB_YESNOCANCEL, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
     QMessageBox::NoIcon, TAction::Escape, {}, IDCANCEL},
    {"yesnocancel no", MB_YESNOCANCEL, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::NoIcon,
     TAction::Click, QMessageBox::No, IDNO},
};

}  // namespace

TEST(MessageBox, ButtonsIconsAndResults)
{
    for (const TBoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.Name);
        bool seen = false;
        // ShowMessageBox blocks until the box is closed, so the box has to be worked from inside
        // its own event loop. This timer fires there.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box is up; such a turn does nothing and the next one
            // looks again.
            if (box == nullptr || !box->isVisible())
                return;
            // Stopped before the box is touched, so that a later turn cannot check it or act on it
            // a second time.
            poll.stop();
            seen = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Caption"));
            // The CR LF of the call has become a single line feed, and the b tags appear as plain
            // characters instead of making the word bold.
            EXPECT_EQ(box->text(), QStringLiteral("first line\nsecond <b>line</b>"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->icon(), c.Icon);
            std::vector<QMessageBox::StandardButton> buttons;
            for (QAbstractButton* b : box->buttons())
                buttons.push_back(box->standardButton(b));
            // buttons() need not give the order of the table, so both lists are sorted first.
            std::sort(buttons.begin(), buttons.end());
            auto expected = c.Buttons;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(buttons, expected);
            switch (c.Action) {
            case TAction::Escape: QTest::keyClick(box, Qt::Key_Escape); break;
            case TAction::Enter: QTest::keyClick(box, Qt::Key_Return); break;
            case TAction::Close: box->close(); break;
            case TAction::Click: box->button(c.Clicked)->click(); break;
            }
        });
        poll.start(5);
        const int result = ShowMessageBox(nullptr, "first line\r\nsecond <b>line</b>", "Caption", c.Flags);
        // Fails if the call returned without a visible box, in which case none of the checks in
        // the timer have run.
        EXPECT_TRUE(seen);
        EXPECT_EQ(result, c.Expected);
    }
}
