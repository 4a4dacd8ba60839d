/*
 * Builds simple cards for the shell from a title, a detail line and a list of labelled actions.
 * The three factories differ only in the texts and callbacks they pass to standIn(), which lays
 * out the column and wires each button to its action.
 */
#include "ui/ShellContent.hpp"

#include <QVBoxLayout>

#include "app/AppModel.hpp"
#include "ui/Button.hpp"
#include "ui/Card.hpp"
#include "ui/Fonts.hpp"
#include "ui/OrderlyQuit.hpp"
#include "ui/ThemedLabel.hpp"

namespace norvale::ShellContent {

namespace {

// A card with a title, a line of text and its buttons, each running its action.
QWidget* standIn(const QString& title, const QString& detail,
                 std::vector<std::pair<QString, std::function<void()>>> buttons) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->addWidget(new ThemedLabel(title, Fonts::system(15, QFont::DemiBold), ThemeColor::text));
    auto* line = new ThemedLabel(detail, Fonts::system(12), ThemeColor::muted);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    column->addWidget(line);
    bool first = true;
    // The list order sets the look: the first button gets the primary style and later ones the
    // secondary style.
    for (auto& [text, action] : buttons) {
        auto* button = first ? new Button(text, PrimaryButtonStyle{}) : new Button(text, SecondaryButtonStyle{});
        first = false;
        // The action moves into the connection, which lives as long as the button. It must not be
        // empty, since calling an empty std::function throws.
        QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
        column->addWidget(button);
    }
    auto* card = Card::card(content, 16, ThemeColor::surface);
    card->setFixedWidth(340);
    return card;
}

}  // namespace

// Title and detail are read from the model once, here; the card keeps no link to the model, so
// later changes need a new card.
QWidget* menuBarPanel(std::shared_ptr<AppModel> model, std::function<void()> onOpen) {
    return standIn(QString::fromStdString(model->statusTitle()), QString::fromStdString(model->statusDetail()),
                   {{QStringLiteral("Open Ombrelune"), std::move(onOpen)},
                    {QStringLiteral("Quit"), [] { requestOrderlyQuit(); }}});
}

QWidget* onboarding(std::shared_ptr<AppModel>, std::function<void()> onFinish) {
    return standIn(QStringLiteral("Welcome to Ombrelune"),
                   QStringLiteral("Use your phone, tablet or browser as a touchscreen and remote for this computer."),
                   {{QStringLiteral("Continue"), std::move(onFinish)}});
}

QWidget* support(std::function<void()> onClose) {
    return standIn(QStringLiteral("Contact Support"), QString(), {{QStringLiteral("Close"), std::move(onClose)}});
}

}  // namespace norvale::ShellContent
