#pragma once
// The form design of the one window, as one table: each control's kind, place and size, picture and
// its spacing, tab order, visibility at start, whether its hint shows, and its caption and hint.
// Both faces walk it to make their native controls (the Qt face on Linux, the Win32 face on Windows)
// and the window logic walks it to set the texts; a new control is one row.
#include <span>
#include <string>

#include "form/MainView.h"
#include "texts/LocStr.h"

enum class TControlKind {
    Label,          // sizes itself to its text
    StatusLine,     // a label of fixed size whose text is cut at the window's edge
    ComboBox,       // a drop-down list: an entry can be chosen, not typed
    Edit,           // one line of text
    Button,         // a push button with a caption
    PictureButton,  // a push button with a picture beside its caption (or alone)
    ProgressBar,
    Plot,           // a picture drawn from a plot description (form/Plot.h) through the face's canvas
};

// the pictures of the picture buttons; each face draws or loads its own
enum class TPicture { None, Refresh, Document, Flash, Cancel };

struct TControlDesign {
    TControl Control;
    const char* Name;  // the form design's name, such as "btnTestConn"
    TControlKind Kind;
    int Left, Top, Width, Height;  // pixels at 96 dpi, in the client area
    int TabOrder;                  // its place in the tab order; -1: no tab stop
    bool VisibleAtStart;
    bool HintShown;                // the window shows no hints unless a control asks for its own
    const TLocStr* Caption;        // the caption ApplyLanguage sets; null: none (or FixedCaption)
    const char* FixedCaption;      // a caption that is never translated ("?"), else null
    const TLocStr* Hint;           // null: none
    TPicture Picture;
    int PictureSize;     // square, pixels
    int PictureSpacing;  // pixels between the picture and the caption
};

// the window itself: its client area and its place in the design (the settings move it at start)
struct TFormGeometry {
    int ClientWidth;
    int ClientHeight;
    int Left;
    int Top;
    int ComboItemHeight;  // the drop-down list's entries
    int ComboDropDownItems;  // entries the open list shows at once
    int PlotClientHeight;    // the client area while the calibration's plot shows under the controls
};
inline constexpr TFormGeometry FormGeometry = {480, 240, 412, 138, 15, 8, 480};

// every control, in the order of the form's declaration
std::span<const TControlDesign> FormDesign();
const TControlDesign& ControlDesign(TControl control);

// The form design as text, a line a control (its name, kind, place, size, visibility at start, caption
// and picture) after a line for the window: what the README's screenshots were made with is kept
// beside them in this form (docs/screenshots-form.txt), so that a control added since is noticed.
std::string FormDesignText();
