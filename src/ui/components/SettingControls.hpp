#pragma once
// The controls of the settings pages: a switch tinted in the theme's signal colour, a segmented
// control whose selection may be none (a stored value that matches no segment) and whose thumb
// slides on the theme's spring, a rounded-border text field in the theme's colours, and the inset
// hairline that separates the rows of a settings card.
//
// The controls hold no value of their own: they paint what their binding reads and write through
// it, so they show the model's current value; the page calls update() when the model publishes.
// Main thread only. Owned by their parent widget.
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractButton>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/theme/SpringTransition.hpp"

namespace norvale {

class Switch : public QAbstractButton {
public:
    Switch(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent = nullptr);
    // A switch bound to one of the model's flags; the model is held weakly.
    static Switch* bound(const std::weak_ptr<AppModel>& model, bool (AppModel::*get)() const,
                         void (AppModel::*set)(bool));
    bool isOn() const { return get_(); }
    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> get_;
    std::function<void(bool)> set_;
};

class SegmentedControl : public QWidget {
public:
    static constexpr qreal cornerRadius = 7;

    // `get` answers the selected segment's index, or none.
    SegmentedControl(QStringList labels, std::function<std::optional<int>()> get, std::function<void(int)> set,
                     int width, QWidget* parent = nullptr);
    std::optional<int> selected() const { return get_(); }
    // Chooses segment `index`, as a click on it does.
    void choose(int index);
    const QStringList& labels() const { return labels_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList labels_;
    std::function<std::optional<int>()> get_;
    std::function<void(int)> set_;
    int width_;
    SegmentThumb thumb_;
};

// A one-line text field with a rounded border, painted in the theme's colours so it follows the
// appearance like the rest of the page (the platform style would keep its own light look).
class ThemedLineEdit : public QLineEdit {
public:
    explicit ThemedLineEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 1-pt line in Theme.line that starts `indent` points in from the leading edge.
class InsetDivider : public QWidget {
public:
    explicit InsetDivider(int indent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int indent_;
};

}  // namespace norvale
