// The level meter's picture, pixel by pixel, and its widget's repaints.
#include <QApplication>

#include <gtest/gtest.h>

#include "kestra/controls/level_bar.h"
#include "kestra/controls/level_bar_ctrl.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::kestra {
namespace {

// Filled into the image before painting, so any pixel still this colour was left untouched by the
// bar.
const QColor kSentinel(255, 0, 255);

// A meter as the status report sets it up: shown, black background, red to
// green, white text.
LevelBar reportMeter() {
    LevelBar bar;
    // Set explicitly, because a hidden bar leaves the image untouched.
    bar.hidden = false;
    bar.backgroundColor = kBlack;
    bar.startColor = kRed;
    bar.endColor = kGreen;
    bar.textColor = kWhite;
    return bar;
}

QImage paintBar(const LevelBar& bar, int width = 100, int height = 16) {
    // Creates the test application first; QApplication::font below depends on it.
    qt::testing::testApplication();
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kSentinel);
    bar.paint(image, QApplication::font());
    return image;
}

QColor at(const QImage& image, int x, int y = 0) {
    return image.pixelColor(x, y);
}

int countColour(const QImage& image, const QColor& c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y) == c ? 1 : 0;
        }
    }
    return n;
}

TEST(LevelBar, ColoursAreGivenAsBlueGreenRed) {
    EXPECT_EQ(toQColor(kOrange), QColor(0xFF, 0x68, 0x20));
    EXPECT_EQ(toQColor(kRed), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(kBlue), QColor(0, 0, 255));
}

TEST(LevelBar, GradientStepsAreTheLargestComponentDifferenceAndAtLeastOne) {
    LevelBar bar;
    // A default bar's ends are red and blue, which differ by 255 in a component.
    EXPECT_EQ(bar.gradientSteps(), 255);  // red to blue
    bar.startColor = kRed;
    bar.endColor = kGreen;
    EXPECT_EQ(bar.gradientSteps(), 255);
    bar.startColor = rgb(10, 20, 30);
    bar.endColor = rgb(12, 60, 25);
    // The differences are 2, 40 and 5; the largest, 40, is taken.
    EXPECT_EQ(bar.gradientSteps(), 40);
    bar.endColor = bar.startColor;
    // No difference gives 0, which is raised to the minimum of 1.
    EXPECT_EQ(bar.gradientSteps(), 1);
}

TEST(LevelBar, FullPositionPaintsEveryBandFromStartToTheLastStep) {
    LevelBar bar = reportMeter();
    bar.position = 100;
    // Width 255 with 255 steps makes each band one pixel wide, and position 100 of the default
    // 0..100 range fills the whole width.
    const QImage img = paintBar(bar, 255);
    // 255 bands one pixel wide: band i is red 255 - i, green i.
    EXPECT_EQ(at(img, 0), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 100, 8), QColor(155, 100, 0));
    // The last band is step 254 of 255, so the end colour itself, green 255, never appears.
    EXPECT_EQ(at(img, 254, 15), QColor(1, 254, 0));
    // Every pixel, in all 16 rows, was painted.
    EXPECT_EQ(countColour(img, kSentinel), 0);
}

TEST(LevelBar, TheBandThatCrossesTheFilledWidthIsPaintedWhole) {
    LevelBar bar = reportMeter();
    bar.startColor = rgb(0, 0, 0);
    bar.endColor = rgb(4, 0, 0);  // four bands 25 pixels wide, red 0..3
    bar.backgroundColor = kBlue;
    bar.position = 30;  // filled width 30: inside the second band
    const QImage img = paintBar(bar);
    // Band 0 covers x 0..24 and has red 0.
    EXPECT_EQ(at(img, 24), QColor(0, 0, 0));
    EXPECT_EQ(at(img, 25), QColor(1, 0, 0));
    EXPECT_EQ(at(img, 49), QColor(1, 0, 0));
    // The third band is not drawn; the background starts at x=50.
    EXPECT_EQ(at(img, 50), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 99, 15), QColor(0, 0, 255));
}

TEST(LevelBar, EqualEndsPaintOneBandOfTheirColour) {
    LevelBar bar = reportMeter();
    // gradientSteps is 1 here, so a single band spans the full 100 pixels.
    bar.startColor = bar.endColor = kGreen;
    bar.position = 10;
    const QImage img = paintBar(bar);
    // The single band spans the whole width and crosses the filled width.
    EXPECT_EQ(countColour(img, QColor(0, 255, 0)), img.width() * img.height());
}

TEST(LevelBar, PositionZeroShowsOnlyTheBackgroundAndZeroPercent) {
    LevelBar bar = reportMeter();
    bar.hasValue = true;
    const QImage img = paintBar(bar);
    // Position 0 of the default range gives 0 percent.
    EXPECT_EQ(bar.text(), "0%");
    // Without text, every pixel is the black background: position 0 fills no band.
    EXPECT_EQ(countColour(img, QColor(0, 0, 0)), img.width() * img.height());

    bar.showText = true;
    const QImage withText = paintBar(bar);
    // The text is drawn in the white text colour, and it leaves the corner pixel to the
    // background.
    EXPECT_GT(countColour(withText, QColor(255, 255, 255)), 0);
    EXPECT_EQ(at(withText, 0), QColor(0, 0, 0));
}

TEST(LevelBar, AnEmptyRangeDrawsAnEmptyBar) {
    struct Case {
        int lower, upper, position;
    };
    // lower differs in each case, so tracing it alone identifies a failing case.
    for (const Case c : {Case{0, 0, 0}, Case{50, 50, 50}, Case{-10, 0, -5}}) {
        SCOPED_TRACE(c.lower);
        LevelBar bar = reportMeter();
        bar.lower = c.lower;
        bar.upper = c.upper;
        bar.position = c.position;
        bar.hasValue = true;
        bar.showText = true;
        // Each case must give a filled width of 0 and an all-black bar, the -10..0 range included.
        EXPECT_EQ(bar.filledWidth(100), 0);
        const QImage img = paintBar(bar);
        EXPECT_EQ(at(img, 0), QColor(0, 0, 0));
        EXPECT_EQ(at(img, 99, 15), QColor(0, 0, 0));
        // The red start colour appears nowhere, so no band was drawn.
        EXPECT_EQ(countColour(img, QColor(255, 0, 0)), 0);
    }
}

TEST(LevelBar, APositionOutsideTheRangeShowsTheButtonFace) {
    LevelBar bar = reportMeter();
    for (int position : {-1, 101}) {
        bar.position = position;
        const QImage img = paintBar(bar);
        // One unit below or above the default 0..100 range fills the whole image with grey C0 C0
        // C0 instead of the black background.
        EXPECT_EQ(countColour(img, QColor(0xC0, 0xC0, 0xC0)), img.width() * img.height());
    }
}

TEST(LevelBar, AHiddenMeterDrawsNothing) {
    LevelBar bar = reportMeter();
    bar.hidden = true;
    bar.position = 60;
    bar.showText = true;
    bar.hasValue = true;
    const QImage img = paintBar(bar);
    // Even with a position, text and a value set, every pixel keeps the sentinel.
    EXPECT_EQ(countColour(img, kSentinel), img.width() * img.height());
}

TEST(LevelBar, TextsInPercentAndDbm) {
    struct Case {
        bool dbm;
        int upper, position, magnitude;
        bool hasValue;
        const char* text;
    };
    // Percent is position over upper, rounded to the nearest. dBm mode shows the negated
    // magnitude, with a leading "> " when the position is 100 or more (99 gets none). Without a
    // value, either mode shows Not Associated.
    const Case cases[] = {
        {false, 100, 57, 0, true, "57%"},
        {false, 8, 3, 0, true, "38%"},  // 37.5 rounds
        {false, 3, 2, 0, true, "67%"},  // 66.7 rounds, not truncated
        {false, 0, 0, 0, true, "0%"},   // no division by zero
        {false, 100, 57, 0, false, "Not Associated"},
        {true, 100, 99, 41, true, "-41 dBm"},
        {true, 100, 100, 40, true, "> -40 dBm"},
        {true, 100, 120, 35, true, "> -35 dBm"},
        {true, 100, 100, 40, false, "Not Associated"},
    };
    for (const auto& c : cases) {
        LevelBar bar;
        bar.dbmMode = c.dbm;
        bar.upper = c.upper;
        bar.position = c.position;
        bar.dbmMagnitude = c.magnitude;
        bar.hasValue = c.hasValue;
        EXPECT_EQ(bar.text(), c.text);
    }
}

TEST(LevelBar, NotAssociatedIsDrawnCentredInTheTextColour) {
    LevelBar bar = reportMeter();
    bar.showText = true;
    bar.hasValue = false;
    const QImage img = paintBar(bar, 160, 20);
    // left starts past the last column and right before the first. If no white pixel is found,
    // right stays -1 and the assertion stops the test.
    int left = img.width();
    int right = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y) == QColor(255, 255, 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0);
    // The middle of the white extent must lie within 3 pixels of the image's middle, 80.
    EXPECT_NEAR((left + right) / 2.0, img.width() / 2.0, 3.0);
}

// The widget: each setter repaints, the dBm one included.
class CountingMeter final : public CLevelBarCtrl {
  public:
    using CLevelBarCtrl::CLevelBarCtrl;
    // Counts paint events, so a test can tell whether a setter led to a repaint once events are
    // processed.
    int paints = 0;

  protected:
    // Counts first, then paints as the base widget does, so the meter still draws.
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        CLevelBarCtrl::paintEvent(event);
    }
};

TEST(CLevelBarCtrl, EverySetterRepaints) {
    qt::testing::testApplication();
    CountingMeter meter(nullptr, 1475);
    EXPECT_EQ(meter.objectName(), "1475");
    meter.resize(120, 16);
    // Shown, and events processed, so the first paint is done before any count is taken.
    meter.show();
    QApplication::processEvents();
    // SetDbm appears twice, to show that a second call with new values still repaints.
    const std::pair<const char*, std::function<void()>> setters[] = {
        {"SetRange", [&] { meter.SetRange(0, 100); }},
        {"SetHidden", [&] { meter.SetHidden(false); }},
        {"SetPercent", [&] { meter.SetPercent(40, true); }},
        {"SetDbm", [&] { meter.SetDbm(40, 70, true); }},
        {"SetDbm again", [&] { meter.SetDbm(41, 69, true); }},
        {"SetStartColor", [&] { meter.SetStartColor(kGreen); }},
        {"SetShowText", [&] { meter.SetShowText(true); }},
    };
    for (const auto& [name, set] : setters) {
        const int before = meter.paints;
        set();
        // Delivers the queued repaint; a setter that asked for none would leave the count
        // unchanged.
        QApplication::processEvents();
        EXPECT_GT(meter.paints, before) << name;
    }
    EXPECT_TRUE(meter.bar().dbmMode);
    // The middle argument of the last SetDbm, 69, becomes dbmMagnitude.
    EXPECT_EQ(meter.bar().dbmMagnitude, 69);
    meter.SetPercent(50, true);
    // SetPercent turns dBm mode off.
    EXPECT_FALSE(meter.bar().dbmMode);
}

TEST(CLevelBarCtrl, StartsHiddenAndShowsWhatItsBarPaints) {
    qt::testing::testApplication();
    CLevelBarCtrl meter;
    EXPECT_TRUE(meter.bar().hidden);
    meter.resize(255, 10);  // one pixel per gradient band
    meter.SetRange(0, 100);
    meter.SetBkColor(kBlack);
    meter.SetHidden(false);
    meter.SetPercent(50, true);
    EXPECT_EQ(meter.bar().position, 50);
    const QImage shown = meter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The widget shows exactly what Render produces.
    EXPECT_EQ(shown, meter.Render());
    EXPECT_EQ(shown.pixelColor(254, 5), QColor(0, 0, 0));
    // Half of 255 is 127.5, so band 127 crosses the filled width and is painted whole. Between the
    // default red and blue ends, band i has red 255 - i and blue i: 128 and 127.
    EXPECT_EQ(shown.pixelColor(127, 5), QColor(128, 0, 127));  // the band crossing 127.5
    EXPECT_EQ(shown.pixelColor(128, 5), QColor(0, 0, 0));
    EXPECT_EQ(shown.pixelColor(0, 5), QColor(255, 0, 0));

    meter.SetRange(10, 90);  // moves the position to the lower bound
    // 50 lay inside the new 10..90 range, so SetRange resets the position rather than clamping it.
    EXPECT_EQ(meter.bar().position, 10);
}

}  // namespace
}  // namespace corvex::kestra
