#pragma once
// What the view tests share: the off-screen application and the folder the images go to, where a
// person can open them after a run (build/<config>/ui-images).
#include <QApplication>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "ui/ManualAnimationClock.hpp"
#include "ui/RenderHarness.hpp"

namespace norvale::test {

inline QString imagePath(const QString& name) {
    return QStringLiteral(NORVALE_BINARY_DIR "/ui-images/") + name + QStringLiteral(".png");
}

inline void saveImage(const QImage& image, const QString& name) {
    ASSERT_TRUE(RenderHarness::writePNG(image, imagePath(name))) << name.toStdString();
}

inline QString appearanceName(Appearance appearance) {
    return appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Makes the application before any test of the program runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RenderHarness::application(); }
};

inline const auto* uiEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace norvale::test
