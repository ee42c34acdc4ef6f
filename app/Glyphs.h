#pragma once
// The pictures of the window's bitmap buttons, drawn at run time into 32-bit images with transparency.
#include <QIcon>

#include "form/FormDesign.h"

QIcon RefreshGlyph();     // 16 x 16: two circular arrows
QIcon DocumentGlyph();    // 16 x 16: a document page with a folded corner
QIcon FlashGlyph();       // 24 x 24: a document with a pencil across it
QIcon CancelGlyph();      // 16 x 16: a red cross

// the picture the form design names; an empty icon for none
QIcon Glyph(TPicture picture);
