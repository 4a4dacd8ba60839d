/*
 * Builds the first page as one column of three blocks, handing the same model to the hero and the
 * card.
 */
#include "ui/main/OverviewPage.hpp"

#include <QVBoxLayout>

#include "ui/main/HowToPair.hpp"
#include "ui/main/StatusHero.hpp"

namespace norvale {

OverviewPage::OverviewPage(std::shared_ptr<AppModel> model, PairingCard::Now now, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    hero_ = new StatusHero(model, this);
    card_ = new PairingCard(model, std::move(now), this);
    howTo_ = new HowToPair(this);
    column->addWidget(hero_);
    column->addWidget(card_);
    column->addWidget(howTo_);
    // The stretch takes the spare height, so the blocks stay packed at the top.
    column->addStretch(1);
}

}  // namespace norvale
