// The scrolling graphs' pictures, pixel by pixel, and their widgets.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include "kestra/controls/graph_ctrls.h"
#include "kestra/controls/scrolling_graph.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::kestra {
namespace {

// The background's two colours: isBackground expects kHatch on each row where y % kHatchPeriod
// equals kHatchRow, and kBlackQ on every other row.
const QColor kHatch(0, 128, 0);
const QColor kBlackQ(0, 0, 0);

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Height in pixels of the coloured run at the bottom of column x.
int barHeightAt(const QImage& image, int x, const QColor& colour) {
    // Walks up from the bottom row and stops at the first pixel of another colour. A column whose
    // bottom pixel differs gives 0, and a bar covering the whole column gives the image height.
    int h = 0;
    for (int y = image.height() - 1; y >= 0 && image.pixelColor(x, y) == colour; --y) {
        ++h;
    }
    return h;
}

bool isBackground(const QImage& image, int x, int y) {
    // The expected colour depends only on the row, so one check works for any column.
    return at(image, x, y) == (y % kHatchPeriod == kHatchRow ? kHatch : kBlackQ);
}

TEST(HistoryGraph, StartsAsHatchedBackground) {
    HistoryGraph g(QSize(40, 32));
    g.setRange(0, 100);
    for (int y = 0; y < 32; ++y) {
        EXPECT_TRUE(isBackground(g.image(), 0, y)) << y;
        EXPECT_TRUE(isBackground(g.image(), 39, y)) << y;
    }
    // Checks a middle column as well, which the edge loop above leaves out.
    EXPECT_EQ(at(g.image(), 10, kHatchRow), kHatch);
}

TEST(HistoryGraph, BarColoursFollowTheLevelBands) {
    struct Case {
        int value;
        COLORREF normal, inverted;
    };
    // The bands run: 75 and up green, 40..74 yellow, 20..39 orange, below 20 red. The inverted
    // colours swap green with red and yellow with orange.
    const Case cases[] = {
        {100, kGreen, kRed},    {75, kGreen, kRed},     {74, kYellow, kOrange},
        {40, kYellow, kOrange}, {39, kOrange, kYellow}, {20, kOrange, kYellow},
        {19, kRed, kGreen},     {0, kRed, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HistoryGraph::barColor(c.value, false), c.normal);
        EXPECT_EQ(HistoryGraph::barColor(c.value, true), c.inverted);

        // A fresh 40 x 100 graph for each case, so 0..100 maps one unit to one pixel. The newest
        // bar's first column is x=36 and the bottom row is y=99.
        HistoryGraph g(QSize(40, 100));
        g.setRange(0, 100);
        g.addValue(c.value);
        // A value of 0 draws no bar, so the bottom pixel stays background and is not checked.
        if (c.value > 0) {
            EXPECT_EQ(at(g.image(), 36, 99), toQColor(c.normal));
        }
        // The inverted add scrolls the previous bar four pixels left and draws the new one in the
        // same columns, so x=36 now shows the inverted colour.
        g.addInvertedValue(c.value);
        if (c.value > 0) {
            EXPECT_EQ(at(g.image(), 36, 99), toQColor(c.inverted));
        }
    }
}

TEST(HistoryGraph, BarsAreTwoPixelsWideAndAsHighAsTheirShareOfTheRange) {
    HistoryGraph g(QSize(40, 30));
    g.setRange(0, 100);
    // addValue returns the value before this one; a fresh graph's is 0.
    EXPECT_EQ(g.addValue(50), 0);
    const QColor yellow = toQColor(kYellow);
    // 50 / 100 * 30 rows = 15, in yellow since 50 lies in the 40..74 band.
    EXPECT_EQ(barHeightAt(g.image(), 36, yellow), 15);
    EXPECT_EQ(barHeightAt(g.image(), 37, yellow), 15);
    EXPECT_TRUE(isBackground(g.image(), 38, 29));  // the gap
    EXPECT_TRUE(isBackground(g.image(), 39, 29));
    EXPECT_TRUE(isBackground(g.image(), 35, 29));

    // 33 of 100 is 9.9 pixels: truncated.
    g.addValue(33);
    // After the scroll the new bar takes x=36..37; 33 lies in the 20..39 band, hence orange.
    EXPECT_EQ(barHeightAt(g.image(), 36, toQColor(kOrange)), 9);
}

TEST(HistoryGraph, ValuesAreClampedToTheRange) {
    HistoryGraph g(QSize(40, 30));
    g.setRange(0, 100);
    EXPECT_EQ(g.addValue(150), 0);
    // 150 is clamped to 100 before drawing, so the bar fills all 30 rows.
    EXPECT_EQ(barHeightAt(g.image(), 36, toQColor(kGreen)), 30);
    EXPECT_EQ(g.addValue(-5), 100);  // returns the clamped previous value
    EXPECT_EQ(g.value(), 0);
    // The clamped 0 draws no bar, so the bottom row at x=36 stays background.
    EXPECT_TRUE(isBackground(g.image(), 36, 29));
}

TEST(HistoryGraph, EachValueScrollsThePictureFourPixelsLeft) {
    HistoryGraph g(QSize(40, 30));
    g.setRange(0, 100);
    g.addValue(100);
    g.addValue(0);
    const QColor green = toQColor(kGreen);
    // The first bar, drawn at 36..37, moved one four-pixel step to 32..33 when the 0 was added.
    EXPECT_EQ(barHeightAt(g.image(), 32, green), 30);
    EXPECT_EQ(barHeightAt(g.image(), 33, green), 30);
    EXPECT_TRUE(isBackground(g.image(), 36, 29));
    // Eight more zeros make ten values in all, moving the first bar 9 * 4 = 36 pixels to x=0.
    for (int i = 0; i < 8; ++i) {
        g.addValue(0);
    }
    // After ten values the first bar is at the left edge; one more and it
    // has left the 40-pixel picture.
    EXPECT_EQ(barHeightAt(g.image(), 0, green), 30);
    g.addValue(0);
    // The whole bottom row must be background: the first bar is gone and the zeros drew nothing.
    for (int x = 0; x < 40; ++x) {
        EXPECT_TRUE(isBackground(g.image(), x, 29)) << x;
    }
}

TEST(HistoryGraph, AnEmptyRangeDrawsNoBar) {
    HistoryGraph g(QSize(40, 30));
    // Lower equal to upper: the value is clamped to 50, and no bar is drawn.
    g.setRange(50, 50);
    g.addValue(80);
    EXPECT_EQ(g.value(), 50);
    EXPECT_TRUE(isBackground(g.image(), 36, 29));
}

TEST(ThresholdGraph, TheThresholdIsARedLineAcrossAtItsHeight) {
    ThresholdGraph g(QSize(40, 40));
    g.setRange(0, 100);
    g.setThreshold(75);
    // Counted from the top: 40 - 75 * 40 / 100 = 10.
    EXPECT_EQ(g.thresholdRow(), 10);
    const QColor red = toQColor(kRed);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(at(g.image(), x, 10), red) << x;
        // The line is one row high; the rows on either side stay black in every column.
        EXPECT_EQ(at(g.image(), x, 9), kBlackQ);
        EXPECT_EQ(at(g.image(), x, 11), kBlackQ);
    }
}

TEST(ThresholdGraph, BarsAreYellowBelowTheThresholdAndGreenFromIt) {
    ThresholdGraph g(QSize(40, 40));
    g.setRange(0, 100);
    g.setThreshold(50);
    const QColor red = toQColor(kRed);

    g.addValue(49);
    // 49 of 100 in 40 rows is 19.6, truncated to 19; below the threshold, so yellow.
    EXPECT_EQ(barHeightAt(g.image(), 36, toQColor(kYellow)), 19);
    g.addValue(50);
    // Equal to the threshold: green, up to the line, which is drawn on top.
    EXPECT_EQ(barHeightAt(g.image(), 36, toQColor(kGreen)), 19);
    // Row 20 = 40 - 50 * 40 / 100. A bar of 50 covers rows 39..20, so its top row is the red one
    // and only 19 green rows are counted.
    EXPECT_EQ(at(g.image(), 36, 20), red);
    EXPECT_EQ(at(g.image(), 36, 19), kBlackQ);
    // The line crosses the gap columns too.
    EXPECT_EQ(at(g.image(), 38, 20), red);
    // The earlier bar moved 4 pixels left.
    EXPECT_EQ(barHeightAt(g.image(), 32, toQColor(kYellow)), 19);
    // 200 is clamped to 100, so the bar reaches row 0, above the line at row 20.
    g.addValue(200);
    EXPECT_EQ(g.value(), 100);
    EXPECT_EQ(at(g.image(), 36, 0), toQColor(kGreen));
    EXPECT_EQ(at(g.image(), 38, 0), kBlackQ);  // the gap
}

TEST(ThresholdGraph, SettingTheThresholdClearsTheHistory) {
    ThresholdGraph g(QSize(40, 40));
    g.setRange(0, 100);
    g.setThreshold(50);
    g.addValue(80);
    g.setThreshold(25);
    // The 80 bar drawn before the new threshold is gone from x=36.
    EXPECT_EQ(at(g.image(), 36, 39), kBlackQ);
    // The new line, at 40 - 25 * 40 / 100 = 30, reaches the left edge.
    EXPECT_EQ(at(g.image(), 0, 30), toQColor(kRed));
}

TEST(GraphCtrls, CreatedOverAPlaceholderWithTheControlsIdAndCopiedOnPaint) {
    qt::testing::testApplication();
    QWidget window;
    window.resize(300, 200);
    CHistoryGraphCtrl history;
    ASSERT_TRUE(history.Create(QRect(10, 10, 124, 64), &window, 1520));
    CThresholdGraphCtrl threshold;
    ASSERT_TRUE(threshold.Create(QRect(10, 90, 124, 64), &window, 1521));
    // Create returns false for a 4 x 4 rectangle, while the 124 x 64 ones above succeed.
    EXPECT_FALSE(CHistoryGraphCtrl().Create(QRect(0, 0, 4, 4), &window, 1));

    // Each control is found by its id, as decimal text, used as the object name.
    EXPECT_EQ(window.findChild<CHistoryGraphCtrl*>("1520"), &history);
    EXPECT_EQ(window.findChild<CThresholdGraphCtrl*>("1521"), &threshold);
    EXPECT_EQ(history.geometry(), QRect(10, 10, 124, 64));
    ASSERT_NE(history.graph(), nullptr);
    // The picture is 4 pixels smaller than the control in each direction; the comparisons below
    // place it at the contents rectangle.
    EXPECT_EQ(history.graph()->image().size(), QSize(120, 60));

    history.SetRange(0, 100);
    // AddValue returns the previous value, 0 for a new control, as the graph's addValue does.
    EXPECT_EQ(history.AddValue(80), 0);
    threshold.SetRange(0, 100);
    threshold.SetThreshold(50);
    threshold.AddValue(60);
    // Converted to RGB32 before comparing. Only the contents rectangle of the grab must equal the
    // graph's own picture.
    const QImage shown = history.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(history.contentsRect()), history.graph()->image());
    const QImage shownThreshold = threshold.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shownThreshold.copy(threshold.contentsRect()), threshold.graph()->image());
}

}  // namespace
}  // namespace corvex::kestra
