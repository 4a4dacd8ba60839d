#pragma once
// The application's alert: its glyph (with a warning mark for a warning), a bold title with a text
// under it, and its buttons at the lower right, in the theme's colours, light and dark, like every
// other window. Both texts are plain text, since much of what an alert says comes from the network
// or a device: never markup, no link to follow, wrapped inside the alert's fixed width, so the window
// is wide enough for its own title bar and never wider. It is as tall as its texts need and never
// taller than the screen's free area: past that the text scrolls.
//
// It opens without a nested event loop, modal to its parent's window (or to the application without
// one), and tells `closed` which button ended it. Main thread only; it deletes itself once closed.
#include <QDialog>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace norvale {

class Button;
class PlainTextView;

class AlertDialog : public QDialog {
public:
    enum class Style { informational, warning };

    struct Content {
        Style style = Style::informational;
        QString title;
        QString text;
        // In order of weight: shown from the right edge leftwards, so the first stands rightmost.
        std::vector<QString> buttons;
        // Return presses it and it wears the primary face; none: Return presses nothing.
        std::optional<size_t> defaultButton = 0;
        // Escape and the window's close button press it; none: they end the alert with no choice.
        std::optional<size_t> cancelButton;
        // Its title is in the danger colour.
        std::optional<size_t> destructiveButton;
    };
    // The button that ended the alert, by its place in Content::buttons; none without a choice.
    using Closed = std::function<void(std::optional<size_t> chosen)>;

    static constexpr int fixedWidth = 420;

    // Builds, places and shows an alert; it deletes itself once closed, after `closed` has run.
    static AlertDialog* open(Content content, QWidget* parent, Closed closed);

    // The title's font and the width of one title line: a caller that puts a name in the title cuts
    // the name to fit, so the title keeps one line.
    static QFont titleFont();
    static int titleWidth();

    const Content& content() const { return content_; }
    PlainTextView* titleView() const { return title_; }
    PlainTextView* textView() const { return text_; }
    // In Content::buttons order.
    const std::vector<Button*>& buttons() const { return buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    AlertDialog(Content content, QWidget* parent);
    // Shortens the text, if it must, so the whole alert fits the free area of its screen.
    void fitScreen();
    void choose(std::optional<size_t> index);

    Content content_;
    PlainTextView* title_ = nullptr;
    PlainTextView* text_ = nullptr;
    std::vector<Button*> buttons_;
    std::optional<size_t> chosen_;
};

}  // namespace norvale
