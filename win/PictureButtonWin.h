#pragma once
// TPictureButton: the picture of a picture button of the form design on a Win32 push button: the
// design's icon at the size the window's dpi asks for, one image per button state with a grey,
// faded one for the disabled state, and the picture and caption centred together (or the picture
// alone when the button has no caption).
#include "form/FormDesign.h"

struct HWND__;
struct _IMAGELIST;

class TPictureButton {
public:
    TPictureButton() = default;
    ~TPictureButton();
    TPictureButton(const TPictureButton&) = delete;
    TPictureButton& operator=(const TPictureButton&) = delete;

    // gives button the picture, size pixels square and spacing pixels before the caption (both at the
    // window's dpi), replacing the one it had
    void Load(HWND__* button, TPicture picture, int size, int spacing);
    // places the picture and the caption anew, after the caption, the font or the size changed
    void Layout();

private:
    HWND__* FButton = nullptr;
    _IMAGELIST* FImages = nullptr;
    int FSize = 0;
    int FSpacing = 0;
};
