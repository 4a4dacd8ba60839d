#pragma once
// The browser address as text a person can select and copy, for typing it by hand: monospaced,
// on one line at its full width (a long address widens the chip, it is never cut), on a rounded
// Theme.surface2 chip. The caller hands in the address as the server's snapshot gives it, already
// bracketed for IPv6.
//
// Main thread only. Owned by its parent widget.
#include <string>

#include "ui/components/ThemedLabel.hpp"

namespace norvale {

class BrowserAddressChip : public ThemedLabel {
public:
    explicit BrowserAddressChip(const std::string& address, QWidget* parent = nullptr);
    void setAddress(const std::string& address);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvale
