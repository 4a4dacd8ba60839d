#pragma once
// The first-run guide, the content of the onboarding window: four steps in a fixed order (welcome,
// the two permissions, the phone app, pairing a first device), one at a time, and a footer with
// "Back", one progress dot per step and "Skip setup". A change of step slides the new step in from
// the trailing edge while the old one leaves towards the leading edge, both fading, on Theme.spring,
// in either direction; the dots follow the same spring, and a footer button that leaves fades out
// on it. The first three steps' main buttons move
// on; the pair step's buttons and "Skip setup" call `onFinish` at once, which the window coordinator
// hands in (it records the guide as done, closes the window and opens the main window).
//
// Reads the model (the pair step's sign-in state hides "Back"); writes nothing of it itself.
// Main thread only. Owned by the onboarding window; holds the model. Nothing is persisted here: each
// new view starts at the step it is given.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/AppModel.hpp"

class QAbstractButton;
class QHBoxLayout;

namespace norvale {

class ProgressDots;
class SpringTransition;

class OnboardingView : public QWidget {
public:
    enum class Step { welcome, permissions, phoneApp, pair };
    static constexpr std::array<Step, 4> allSteps{Step::welcome, Step::permissions, Step::phoneApp, Step::pair};
    static constexpr QSize fittingSize{720, 540};

    OnboardingView(std::shared_ptr<AppModel> model, Step step, std::function<void()> onFinish,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    // The step's name as written in the code ("welcome", "phoneApp"); snapshot files carry it.
    static QString name(Step step);

    // What is on screen, for the window and for tests.
    Step step() const { return step_; }
    QWidget* stepView() const { return current_; }
    // The step view on its way out while a transition runs; null otherwise.
    QWidget* leavingView() const { return leaving_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* skipButton() const { return skip_; }
    ProgressDots* dots() const { return dots_; }
    bool isTransitioning() const;

    QSize sizeHint() const override { return fittingSize; }
    QSize minimumSizeHint() const override { return fittingSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void advance();
    void goBack();
    void moveTo(Step step);
    QWidget* makeStep(Step step);
    void placeSteps(qreal progress);
    void refreshFooter();

    std::shared_ptr<AppModel> model_;
    Step step_;
    std::function<void()> onFinish_;
    std::shared_ptr<AppModel::Observer> observation_;
    QWidget* area_;
    QWidget* current_ = nullptr;
    QWidget* leaving_ = nullptr;
    QAbstractButton* back_;
    QAbstractButton* skip_;
    ProgressDots* dots_;
    SpringTransition* transition_;
    qreal dotsFrom_ = 0;
    qreal dotsTo_ = 0;
    std::vector<QWidget*> arriving_;
};

// One capsule per step, 8 points apart: the current one 22 points wide in Theme.gradient, the others
// 7 by 7 in Theme.line. Between two steps the width and colour move together with the flow's spring.
class ProgressDots : public QWidget {
public:
    ProgressDots(int count, qreal position, QWidget* parent = nullptr);
    // The current step as a position: whole at rest, between two steps while moving.
    void setPosition(qreal position);
    qreal position() const { return position_; }
    // How far dot `index` is the wide one: 1 for the current step, 0 for the others at rest.
    qreal emphasis(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
    qreal position_;
};

}  // namespace norvale
