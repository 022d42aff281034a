// The level meter on a screen of two device pixels per pixel: its figure is
// drawn at the screen's density, not drawn at one and enlarged. The whole
// program runs at that ratio, so it is a test program of its own.
#include <QApplication>

#include <gtest/gtest.h>

#include "kestra/controls/level_bar_ctrl.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::kestra {
namespace {

// Blocks of 2 x 2 device pixels, at even positions, that are not of one
// colour: detail finer than a screen pixel. A picture drawn at one pixel per
// pixel and enlarged has none.
int finerThanAPixel(const QImage& image) {
    int blocks = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb c = image.pixel(x, y);
            if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c ||
                image.pixel(x + 1, y + 1) != c) {
                ++blocks;
            }
        }
    }
    return blocks;
}

TEST(LevelBarAtDoubleDensity, TheFigureIsDrawnAtTheScreensPixels) {
    qputenv("QT_SCALE_FACTOR", "2");  // before the application exists
    qt::testing::testApplication();
    CLevelBarCtrl meter;
    meter.resize(150, 20);
    meter.SetBkColor(kBlack);
    meter.SetStartColor(kRed);
    meter.SetEndColor(kGreen);
    meter.SetTextColor(kWhite);
    meter.SetShowText(true);
    meter.SetHidden(false);
    meter.SetPercent(80, true);
    meter.show();
    ASSERT_EQ(meter.devicePixelRatioF(), 2.0);

    const QImage shown = meter.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(300, 40));
    EXPECT_GT(finerThanAPixel(shown), 0);
    // Without the figure the meter is bands a whole pixel wide.
    meter.SetShowText(false);
    EXPECT_EQ(finerThanAPixel(meter.grab().toImage()), 0);
}

}  // namespace
}  // namespace corvex::kestra
