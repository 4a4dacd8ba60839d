#pragma once
// A page heading: the title at 22 pt bold, tracked -0.4, in Theme.text; under it, 4 pt apart, an
// optional subtitle at 13 pt in Theme.muted that wraps onto as many lines as it needs. Takes the full
// width, content at the leading edge.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>
#include <optional>

namespace norvale {

class ThemedLabel;

class SectionTitle : public QWidget {
public:
    SectionTitle(const QString& title, std::optional<QString> subtitle = std::nullopt, QWidget* parent = nullptr);

    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* subtitleLabel() const { return subtitle_; }

private:
    ThemedLabel* title_;
    ThemedLabel* subtitle_ = nullptr;
};

}  // namespace norvale
