#pragma once
// Modal message boxes with the Windows MB_* flags and ID* results (device/UserInterface.h), shown
// with QMessageBox, and the seam through which tests answer them instead of a user.
#include <functional>
#include <string>

class QWidget;

struct TMessageBoxCall {
    std::string Text;
    std::string Caption;
    unsigned Flags = 0;
};

// Answers a box instead of showing it; returns the ID* code of the button "pressed".
using TMessageBoxAnswerer = std::function<int(const TMessageBoxCall&)>;

// While an answerer is set, no box is shown and every box goes to it. Empty: real boxes again.
void SetMessageBoxAnswerer(TMessageBoxAnswerer answerer);

// Shows the box (or hands it to the answerer). A box closed by Escape or its close button gives
// the result Windows gives: IDOK for an OK box, IDCANCEL when it has Cancel, IDNO for Yes/No.
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags);
