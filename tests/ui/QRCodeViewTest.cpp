#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <string>

#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "support/TestServers.hpp"
#include "ui/components/QRCodeLayout.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/components/QRMatrix.hpp"
#include "ui/components/QRMatrixCache.hpp"
#include "UiTest.hpp"

using namespace norvale;

namespace {

const Bytes kSecret(32, 0xA7);
const std::string kShortLink =
    PairURL{.hostID = "2F1C8A0B", .name = "Studio", .addresses = {"192.168.1.20"}, .secret = kSecret}.url();
const std::string kLongLink = PairURL{.hostID = "2F1C8A0B-5D4E-4F21-9C3B-7A1E0D5F6B2C",
                                      .name = "Kitchen computer",
                                      .addresses = {"192.168.1.20", "10.0.0.7", "172.16.4.2",
                                                    "fd7a:115c:a1e0:ab12:4843:cd96:6258:b240",
                                                    "2001:db8:85a3::8a2e:370:7334"},
                                      .secret = kSecret}
                                  .url();
const std::string kBrowserLink =
    BrowserPairURL{.address = "fd7a:115c:a1e0::5", .port = 47880, .hostID = "2F1C8A0B", .secret = kSecret}.string();

// Draws `text` in a QR view as the pairing views place it (220 pt, padded 8 pt on the white box,
// at the scale of a HiDPI screen) on the window's background, and asks an independent reader what
// it says. The image stays in the build folder for a person to open.
std::string scanned(const std::string& name, const std::string& text, bool showsLogo, QColor background) {
    QWidget window;
    auto* margins = new QVBoxLayout(&window);
    margins->setContentsMargins(20, 20, 20, 20);
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    box->setPalette(QPalette(Qt::white));
    auto* padding = new QVBoxLayout(box);
    padding->setContentsMargins(8, 8, 8, 8);
    padding->addWidget(new QRCodeView(text, showsLogo, QRCodeView::pairingInk(), Qt::white));
    margins->addWidget(box);
    const QImage image = RenderHarness::render(window, {276, 276}, 2, Appearance::light, background);
    test::saveImage(image, QString::fromStdString(name));
    const std::string path = test::imagePath(QString::fromStdString(name)).toStdString();
    std::string out;
    const int status = test::runCommand({"zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", path}, &out);
    EXPECT_EQ(status, 0) << "zbarimg found no code in " << text;
    return out;
}

}  // namespace

TEST(QRMatrix, EncodesBytesAtTheAskedLevel) {
    auto q = QRMatrix::make(kShortLink, "Q");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->modules.size(), size_t(q->size * q->size));
    EXPECT_EQ((q->size - 17) % 4, 0) << "a QR symbol is 4 v + 17 modules";
    // Every symbol's top-left finder: a dark ring around a light ring around a dark 3 × 3 centre.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(q->dark(0, i) && q->dark(6, i) && q->dark(i, 0) && q->dark(i, 6));
        EXPECT_FALSE(q->dark(7, i) || q->dark(i, 7));
    }
    EXPECT_TRUE(q->dark(3, 3));
    EXPECT_FALSE(q->dark(1, 1));

    // More correction needs at least as many modules.
    EXPECT_LE(QRMatrix::make(kShortLink, "L")->size, q->size);
    EXPECT_GE(QRMatrix::make(kShortLink, "H")->size, q->size);
    // The same text gives the same symbol.
    EXPECT_EQ(*QRMatrix::make(kShortLink, "Q"), *q);

    EXPECT_FALSE(QRMatrix::make("", "Q"));
    EXPECT_FALSE(QRMatrix::make(kShortLink, "X"));
    EXPECT_FALSE(QRMatrix::make(kShortLink, "q"));
    // Level Q holds at most 1663 bytes.
    EXPECT_TRUE(QRMatrix::make(std::string(1663, 'a'), "Q"));
    EXPECT_FALSE(QRMatrix::make(std::string(1664, 'a'), "Q"));
    // The length is explicit: a NUL is a byte like any other.
    EXPECT_TRUE(QRMatrix::make(std::string("a\0b", 3), "Q"));
}

TEST(QRCodeLayout, GeometryForTheSymbolSizes) {
    struct Case {
        int n;
        bool logo;
        double width, height;
        int logoModules, holeFirst, holeLast;
        double side, x, y, module, cardRadius, glyph;
    };
    for (auto c : {
             Case{29, true, 236, 236, 7, 10, 18, 236, 0, 0, 236.0 / 33, 17.1636, 46.0558},
             Case{25, true, 236, 236, 7, 8, 16, 236, 0, 0, 236.0 / 29, 19.5310, 52.4083},
             Case{21, true, 236, 236, 5, 7, 13, 236, 0, 0, 236.0 / 25, 22.656, 43.424},
             Case{33, true, 200, 200, 7, 12, 20, 200, 0, 0, 200.0 / 37, 12.9730, 34.8108},
             Case{29, false, 300, 200, 0, 0, -1, 200, 50, 0, 200.0 / 33, 14.5455, 0},
             Case{29, false, 120, 180, 0, 0, -1, 120, 0, 30, 120.0 / 33, 8.7273, 0},
         }) {
        SCOPED_TRACE(testing::Message() << c.n << (c.logo ? " with logo " : " ") << c.width << "x" << c.height);
        const auto l = QRCodeLayout::make(c.n, c.logo, c.width, c.height);
        EXPECT_EQ(l.logoModules, c.logoModules);
        EXPECT_EQ(l.holeFirst, c.holeFirst);
        EXPECT_EQ(l.holeLast, c.holeLast);
        EXPECT_DOUBLE_EQ(l.side, c.side);
        EXPECT_DOUBLE_EQ(l.cardX, c.x);
        EXPECT_DOUBLE_EQ(l.cardY, c.y);
        EXPECT_DOUBLE_EQ(l.module, c.module);
        EXPECT_NEAR(l.cardRadius(), c.cardRadius, 1e-3);
        EXPECT_NEAR(l.glyphSize(), c.glyph, 1e-3);
    }
}

TEST(QRCodeLayout, SkipsOnlyFinderAreasAndTheHole) {
    for (bool logo : {false, true}) {
        const auto l = QRCodeLayout::make(29, logo, 236, 236);
        int skipped = 0;
        for (int r = 0; r < 29; ++r)
            for (int c = 0; c < 29; ++c) skipped += l.drawsModule(r, c) ? 0 : 1;
        // Three 7 × 7 finder areas, and with the logo a 9 × 9 hole in the middle.
        EXPECT_EQ(skipped, 3 * 49 + (logo ? 81 : 0)) << logo;
        EXPECT_TRUE(l.drawsModule(7, 7));
        EXPECT_TRUE(l.drawsModule(28, 28));
        EXPECT_FALSE(l.drawsModule(6, 22));
        EXPECT_FALSE(l.drawsModule(22, 6));
        EXPECT_EQ(l.drawsModule(14, 14), !logo);
        EXPECT_EQ(l.drawsModule(10, 18), !logo);
        EXPECT_TRUE(l.drawsModule(9, 14));
        EXPECT_TRUE(l.drawsModule(14, 19));
    }
}

TEST(QRMatrixCache, NinthTextKeptTenthEmptiesItAndFailuresAreNotKept) {
    QRMatrixCache cache;
    for (int i = 1; i <= 9; ++i) {
        ASSERT_TRUE(cache.matrix("text " + std::to_string(i)));
        EXPECT_EQ(cache.size(), size_t(i));
    }
    // A text already there is answered from the cache and changes nothing.
    auto again = cache.matrix("text 1");
    EXPECT_EQ(again, cache.matrix("text 1"));
    EXPECT_EQ(cache.size(), 9u);

    // A text no symbol can hold is not kept, and does not empty a full cache.
    EXPECT_FALSE(cache.matrix(std::string(2000, 'x')));
    EXPECT_EQ(cache.size(), 9u);
    EXPECT_FALSE(cache.matrix(""));
    EXPECT_EQ(cache.size(), 9u);

    ASSERT_TRUE(cache.matrix("text 10"));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.holds("text 10"));
    EXPECT_FALSE(cache.holds("text 1"));
    // A matrix handed out before the cache emptied stays valid.
    EXPECT_EQ(again->size, QRMatrix::make("text 1", "Q")->size);
}

TEST(QRCodeView, ScansBackToTheExactText) {
    struct Case { const char* name; std::string text; bool logo; };
    for (const Case& c : {Case{"short", kShortLink, true}, Case{"short", kShortLink, false},
                          Case{"long-ipv6", kLongLink, true}, Case{"long-ipv6", kLongLink, false},
                          Case{"browser", kBrowserLink, true}, Case{"browser", kBrowserLink, false}})
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const std::string file = std::string("qr-") + c.name + (c.logo ? "-logo-" : "-") +
                                     test::appearanceName(a).toStdString();
            EXPECT_EQ(scanned(file, c.text, c.logo, Theme::color(ThemeColor::bg, a)), c.text) << file;
            EXPECT_EQ(test::unreadableScales(QString::fromStdString(file), {c.text}), std::vector<int>{}) << file;
        }
}

TEST(QRCodeView, BlankPaperCardWhenNothingCanBeEncoded) {
    for (const std::string& text : {std::string(), std::string(2000, 'x')}) {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            QRCodeView::paint(p, QRectF(0, 0, 300, 200), text, true, Qt::black, QColor(250, 0, 0));
        }
        // The blank card fills the whole view, not only the centred square, with no ink anywhere.
        for (QPoint at : {QPoint(150, 100), QPoint(10, 100), QPoint(290, 100), QPoint(150, 5)})
            EXPECT_EQ(image.pixelColor(at), QColor(250, 0, 0)) << at.x() << "," << at.y();
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corner";
    }
}
