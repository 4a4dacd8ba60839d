#pragma once
// The first three steps of the first-run guide and the heading every step shares:
// - WelcomeStep: the product's mark on a warm glow, what it does, three feature chips, "Get started";
// - PermissionsStep: the two permissions the host needs, each turning green on its own once it holds
//   (the model re-checks them every second). On Linux "Screen Recording" means the X display can be
//   opened and read and "Accessibility" that the X server offers XTest; the step says so;
// - PhoneAppStep: the phone and tablet apps' download links as QR codes, each with a link that opens
//   it in the default browser.
// Each step calls its `next` action from its main button and nothing else of the flow.
//
// Main thread only. Owned by the onboarding flow, which makes a step anew each time it comes on
// screen; the permissions step holds the model and follows it.
#include <functional>
#include <memory>

#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/theme/Theme.hpp"

class QVBoxLayout;
class QLabel;

namespace norvale {

class Button;
class CircleBadge;
class IconTile;
class ScreenRecordingHelp;
class ThemedLabel;

// A paragraph of centred lines in the system font at `size`, wrapping within exactly `width` points.
ThemedLabel* centredParagraph(const QString& text, qreal size, ThemedColor color, int width, QWidget* parent);

// The white card a pairing or download code sits on, white in both appearances so the code reads
// the same: rounded, with a Theme.line hairline inside its edge and, when it casts one, a faint
// shadow below.
class CodeCard : public QWidget {
public:
    CodeCard(qreal radius, bool castsShadow, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

class StepHeader : public QWidget {
public:
    StepHeader(const QString& symbol, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString subtitle() const;

private:
    QLabel* subtitle_;
};

class WelcomeStep : public QWidget {
public:
    explicit WelcomeStep(std::function<void()> next, QWidget* parent = nullptr);

    // One feature chip: the symbol and its caption on a capsule, never wrapped.
    static QWidget* feature(const QString& symbol, const QString& caption, QWidget* parent = nullptr);
};

// One permission row of the permissions step.
class OnboardingPermission : public QWidget {
public:
    OnboardingPermission(int number, const QString& symbol, const QString& title, const QString& detail,
                         bool granted, std::function<void()> action, QWidget* parent = nullptr);
    // Shows the new state; a newly granted permission's check mark pops in.
    void setGranted(bool granted);
    bool granted() const { return granted_; }
    // "Allow…" while not granted; absent once it is.
    Button* allowButton() const { return allow_; }

private:
    bool granted_;
    CircleBadge* badge_;
    IconTile* tile_;
    QWidget* allowed_;
    Button* allow_;
};

class PermissionsStep : public QWidget {
public:
    PermissionsStep(std::shared_ptr<AppModel> model, std::function<void()> next, QWidget* parent = nullptr);
    ~PermissionsStep() override;

    static QString continueLabel(bool accessibilityGranted, bool screenRecordingGranted);
    // The compact help shows instead of the hint once Screen Recording was asked for and still does not hold.
    static bool helpShows(bool screenRecordingAsked, bool screenRecordingGranted);

    OnboardingPermission* screenRow() const { return screen_; }
    OnboardingPermission* inputRow() const { return input_; }
    ScreenRecordingHelp* help() const { return help_; }
    QWidget* hint() const { return hint_; }
    Button* continueButton() const { return continue_; }
    // The space above the rows: 16 points while the help shows, 26 otherwise.
    int spaceAboveRows() const;

private:
    void refresh();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    QVBoxLayout* column_;
    OnboardingPermission* screen_;
    OnboardingPermission* input_;
    ScreenRecordingHelp* help_ = nullptr;
    QWidget* hint_;
    Button* continue_;
};

class PhoneAppStep : public QWidget {
public:
    explicit PhoneAppStep(std::function<void()> next, QWidget* parent = nullptr);

    // One download card, 230 points wide: the link's QR code on white, the store's name and what it
    // needs, and "Open download page".
    static QWidget* store(const QString& title, const QString& detail, const QString& symbol, const QString& url,
                          QWidget* parent = nullptr);
};

}  // namespace norvale
