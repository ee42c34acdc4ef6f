// The pictures of the Win32 face's picture buttons: image lists from the icon resources, and their layout.
#include "win/PictureButtonWin.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "win/ControlTextWin.h"
#include "win/Resources.h"

namespace {

// the button state whose picture is the fourth of a button's image list (PBS_DISABLED)
constexpr int DisabledState = 4;

int IconId(TPicture picture)
{
    switch (picture) {
    case TPicture::Refresh:
        return IDI_REFRESH;
    case TPicture::Document:
        return IDI_DOCUMENT;
    case TPicture::Flash:
        return IDI_FLASH;
    default:
        return IDI_CANCEL;
    }
}

// A grey, faded copy of an icon with an alpha channel: the picture of a disabled button.
HICON DisabledIcon(HICON icon, int size)
{
    ICONINFO info{};
    if (!GetIconInfo(icon, &info))
        return CopyIcon(icon);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &bmi, DIB_RGB_COLORS);
    void* bits = nullptr;
    HBITMAP grey = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        const uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF, a = p >> 24;
        const uint32_t y = (r * 30 + g * 59 + b * 11) / 100;
        const uint32_t light = 96 + y * 5 / 8;  // lighter grey, as disabled pictures look
        out[i] = ((a * 11 / 20) << 24) | (light << 16) | (light << 8) | light;
    }
    ICONINFO greyInfo{};
    greyInfo.fIcon = TRUE;
    greyInfo.hbmMask = info.hbmMask;
    greyInfo.hbmColor = grey;
    HICON result = CreateIconIndirect(&greyInfo);
    DeleteObject(grey);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return result;
}

}  // namespace

TPictureButton::~TPictureButton()
{
    if (FImages != nullptr)
        ImageList_Destroy(FImages);
}

void TPictureButton::Load(HWND__* button, TPicture picture, int size, int spacing)
{
    // the icon's own size where the resource has it, else the nearest one scaled
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IconId(picture)), IMAGE_ICON,
                                              size, size, 0));
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 6, 0);
    HICON disabled = DisabledIcon(icon, size);
    // one picture per button state: normal, hot, pressed, disabled, default, stylus-hot
    for (int state = 1; state <= 6; ++state)
        ImageList_AddIcon(images, state == DisabledState ? disabled : icon);
    DestroyIcon(disabled);
    DestroyIcon(icon);
    HIMAGELIST old = FImages;
    FButton = button;
    FImages = images;
    FSize = size;
    FSpacing = spacing;
    Layout();
    // the button has let go of the old list now
    if (old != nullptr)
        ImageList_Destroy(old);
}

void TPictureButton::Layout()
{
    if (FImages == nullptr || FButton == nullptr)
        return;
    const std::wstring text = WindowText(FButton);
    BUTTON_IMAGELIST list{};
    list.himl = FImages;
    LONG_PTR style = GetWindowLongPtrW(FButton, GWL_STYLE) & ~static_cast<LONG_PTR>(BS_CENTER);
    if (text.empty()) {
        list.uAlign = BUTTON_IMAGELIST_ALIGN_CENTER;
    } else {
        // picture, gap and caption centred together: the picture sits left of its margin, the
        // caption starts right after the gap
        RECT client{};
        GetClientRect(FButton, &client);
        const int label = client.right - client.left - 4;  // the button draws its label 2 pixels inside
        const int pair = FSize + FSpacing + TextWidth(FButton, text);
        list.margin.left = std::max(0, (label - pair) / 2);
        list.margin.right = FSpacing;
        list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
        style |= BS_LEFT;
    }
    SetWindowLongPtrW(FButton, GWL_STYLE, style);
    RECT noMargin{0, 0, 0, 0};
    SendMessageW(FButton, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&noMargin));
    SendMessageW(FButton, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    InvalidateRect(FButton, nullptr, TRUE);
}
