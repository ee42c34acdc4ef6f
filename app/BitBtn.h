#pragma once
// A push button that shows a picture left of its caption with a set gap between the two, the pair
// centred on the button, as the bitmap buttons of the window's design do.
#include <QPushButton>

class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget* parent = nullptr);

    int Spacing() const { return FSpacing; }
    void SetSpacing(int pixels);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FSpacing = 4;  // pixels between picture and caption
};
