// The picture button of the Qt face: a picture left of the caption, the pair centred with a set gap.
#include "BitBtn.h"

#include <QStyleOptionButton>
#include <QStylePainter>

// Paints a push button in two passes: the style draws it empty, then the picture and the caption
// are placed by hand as one centred group. The gap set through SetSpacing feeds both the size hint
// and the painting, so a layout reserves the room that the painting uses. A button with only a
// picture or only a caption gets no gap.
TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

void TBitBtn::SetSpacing(int pixels)
{
    FSpacing = pixels;
    updateGeometry();
    update();
}

QSize TBitBtn::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    if (!icon().isNull() && !text().isEmpty())
        hint.rwidth() += FSpacing;
    return hint;
}

void TBitBtn::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    const QIcon picture = option.icon;

    // the style draws the bevel and the focus frame; picture and caption are placed here
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // A pressed or checked button moves its contents by the style's own shift, so that they follow
    // the bevel.
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));

    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = picture.isNull() ? QPixmap() : picture.pixmap(iconSize(), devicePixelRatio(), mode);
    const QSize pictureSize = pixmap.isNull() ? QSize(0, 0) : pixmap.deviceIndependentSize().toSize();
    const QFontMetrics metrics = fontMetrics();
    const int captionWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int gap = (pictureSize.width() > 0 && captionWidth > 0) ? FSpacing : 0;
    const int total = pictureSize.width() + gap + captionWidth;

    // With a 24-pixel picture, a gap of 10 and a 100-pixel caption the total is 134; in an area
    // 190 wide that starts at 5, the picture starts at 33 and the caption at 67.
    int x = area.x() + (area.width() - total) / 2;
    if (!pixmap.isNull()) {
        painter.drawPixmap(x, area.y() + (area.height() - pictureSize.height()) / 2, pixmap);
        x += pictureSize.width() + gap;
    }
    if (captionWidth > 0) {
        const QRect textRect(x, area.y(), area.right() + 1 - x, area.height());
        style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                              option.palette, isEnabled(), caption, QPalette::ButtonText);
    }
}
