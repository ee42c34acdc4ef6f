// The form design's table: the window's controls with their places, pictures, tab order and texts.
#include "form/FormDesign.h"

#include <stdexcept>

#include "texts/WindowTexts.h"

namespace {

using K = TControlKind;
using P = TPicture;

// clang-format off
constexpr TControlDesign Controls[] = {
    // control                 name                 kind              left top  width height tab visible hint   caption          fixed  hint               picture     size gap
    {TControl::btnAbout,          "btnAbout",          K::Button,        432, 208,  40,  24,   6, true,  false, nullptr,         "?",    nullptr,           P::None,     0,  0},
    {TControl::btnCancel,         "btnCancel",         K::PictureButton, 160, 112, 152,  32,   7, false, false, &lsCancel,       nullptr, nullptr,          P::Cancel,  16, 10},
    {TControl::btnComRefresh,     "btnComRefresh",     K::PictureButton, 344,   7,  24,  23,   1, true,  false, nullptr,         nullptr, nullptr,          P::Refresh, 16,  0},
    {TControl::btnDoFlash,        "btnDoFlash",        K::PictureButton, 136, 112, 200,  32,   4, true,  false, &lsFlash,        nullptr, nullptr,          P::Flash,   24, 10},
    {TControl::btnLang,           "btnLang",           K::Button,          8, 208,  40,  24,   5, true,  false, &lsLangButton,   nullptr, nullptr,          P::None,     0,  0},
    {TControl::btnSyncClock,      "btnSyncClock",      K::Button,        280, 168, 192,  32,  10, true,  false, &lsSyncClock,    nullptr, nullptr,          P::None,     0,  0},
    {TControl::btnSelectFirmware, "btnSelectFirmware", K::PictureButton, 448,  80,  24,  23,   3, true,  true,  nullptr,         nullptr, &lsSelectFirmware, P::Document, 16, 0},
    {TControl::btnTestConn,       "btnTestConn",       K::Button,        392,   7,  80,  23,   8, true,  false, &lsTest,         nullptr, &lsTestHint,      P::None,     0,  0},
    {TControl::btnReadTime,       "btnReadTime",       K::Button,          8, 168, 192,  32,   9, true,  false, &lsReadTime,     nullptr, nullptr,          P::None,     0,  0},
    {TControl::cmbCom,            "cmbCom",            K::ComboBox,       80,   7, 256,  23,   0, true,  false, nullptr,         nullptr, nullptr,          P::None,     0,  0},
    {TControl::lblFileName,       "lblFileName",       K::Label,           8,  64, 142,  15,  -1, true,  false, &lsFirmwareFile, nullptr, nullptr,          P::None,     0,  0},
    {TControl::lblCom,            "lblCom",            K::Label,           8,   8,  62,  15,  -1, true,  false, &lsComPort,      nullptr, nullptr,          P::None,     0,  0},
    {TControl::lblStatus,         "lblStatus",         K::StatusLine,      8,  40, 552,  16,  -1, true,  false, nullptr,         nullptr, nullptr,          P::None,     0,  0},
    {TControl::txtFileName,       "txtFileName",       K::Edit,            8,  80, 432,  23,   2, true,  false, nullptr,         nullptr, nullptr,          P::None,     0,  0},
    // the progress of a flashing run or a calibration, shown only while one runs
    {TControl::prgFlash,          "prgFlash",          K::ProgressBar,     8, 150, 464,  12,  -1, false, false, nullptr,         nullptr, nullptr,          P::None,     0,  0},
    // the rate calibration, in the free middle of the bottom row
    {TControl::btnCalibrate,      "btnCalibrate",      K::Button,        140, 208, 200,  24,  11, true,  true,  &lsCalibrate,    nullptr, &lsCalibrateHint, P::None,     0,  0},
    // the calibration drawn as it runs, under the controls, in the window grown to PlotClientHeight
    {TControl::pbCalibration,     "pbCalibration",     K::Plot,            8, 240, 464, 232,  -1, false, false, nullptr,         nullptr, nullptr,          P::None,     0,  0},
};
// clang-format on

}  // namespace

// A row's null pointers carry meaning for the callers that walk the table: ApplyLanguage skips a
// null Caption or Hint, so the "?" of btnAbout and the running text of lblStatus survive a change
// of language.
std::span<const TControlDesign> FormDesign()
{
    // The span takes its length from the array, so a new row reaches the callers with no count to
    // update. It copies nothing; the table has static storage, so the view and references to its
    // rows stay valid while the program runs.
    return Controls;
}

// The reference returned points into the table itself. TControl::Form has no row, since its size
// is in FormGeometry, so asking for it throws.
const TControlDesign& ControlDesign(TControl control)
{
    // Matching on the Control field rather than using the enum value as an index keeps the lookup
    // right if rows are reordered; with Form at 0, btnAbout is 1 in the enum but row 0 here. Were
    // a control listed twice, the first row would win.
    for (const TControlDesign& c : Controls)
        if (c.Control == control)
            return c;
    throw std::out_of_range("no such control in the form design");
}

// Tab order, hints, picture sizes and PlotClientHeight are left out, so a change to one of these
// alone leaves the text the same.
std::string FormDesignText()
{
    // Indexed by the value of TControlKind, with no bounds check below: a kind added or moved in
    // the enum needs its name at the same place here.
    static const char* const kinds[] = {"Label", "StatusLine", "ComboBox", "Edit", "Button", "PictureButton", "ProgressBar", "Plot"};
    // Same rule for TPicture; None is 0 and gives "-".
    static const char* const pictures[] = {"-", "Refresh", "Document", "Flash", "Cancel"};
    // Gives "form 480x240", the size without the calibration's plot.
    std::string text = "form " + std::to_string(FormGeometry.ClientWidth) + "x" + std::to_string(FormGeometry.ClientHeight) + "\n";
    // Lines follow the table's order and include controls hidden at start, so moving a row changes
    // the text too.
    for (const TControlDesign& c : Controls) {
        // The fixed caption wins, then the En text whatever language the window shows, which keeps
        // the result independent of the settings; "-" stands for neither.
        const std::string caption = c.FixedCaption != nullptr ? c.FixedCaption : c.Caption != nullptr ? c.Caption->En : "-";
        // The row of btnAbout becomes: btnAbout Button 432,208 40x24 shown - "?". Name is wrapped
        // in std::string because two plain character pointers cannot be joined with +.
        text += std::string(c.Name) + " " + kinds[static_cast<int>(c.Kind)] + " " + std::to_string(c.Left) + "," +
                std::to_string(c.Top) + " " + std::to_string(c.Width) + "x" + std::to_string(c.Height) +
                (c.VisibleAtStart ? " shown " : " hidden ") + pictures[static_cast<int>(c.Picture)] + " \"" + caption + "\"\n";
    }
    return text;
}
