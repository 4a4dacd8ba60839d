#pragma once
// A pop-up menu picker in the theme's colours: the chosen item on a rounded Theme.surface field with
// a Theme.line hairline (the signal colour while it has the focus) and the up-and-down chevron, the
// same face as the text fields beside it; its list opens in the theme's colours too, light or dark
// as the field is at that moment. Everything else (items, keys, the list's behaviour) is Qt's combo box.
//
// Main thread only. Owned by its parent widget.
#include <QComboBox>

namespace norvale {

class PopUpPicker : public QComboBox {
public:
    explicit PopUpPicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvale
