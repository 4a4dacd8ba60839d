#pragma once
// The main window's first page: at a glance whether this computer is ready or in use and by whom,
// and how to pair a new device. It stacks the status hero, the pairing card and the how-to-pair
// tiles; the main window supplies scrolling and the page margins.
//
// Reads the model through its blocks; writes only what the pairing card writes. Main thread only.
// Owned by the main window; holds the model.
#include <QWidget>
#include <memory>

#include "app/AppModel.hpp"
#include "ui/main/PairingCard.hpp"

namespace norvale {

class HowToPair;
class StatusHero;

class OverviewPage : public QWidget {
public:
    explicit OverviewPage(std::shared_ptr<AppModel> model, PairingCard::Now now = {}, QWidget* parent = nullptr);

    StatusHero* hero() const { return hero_; }
    PairingCard* pairingCard() const { return card_; }

private:
    StatusHero* hero_;
    PairingCard* card_;
    HowToPair* howTo_;
};

}  // namespace norvale
