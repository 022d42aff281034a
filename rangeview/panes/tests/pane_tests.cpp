// Pixels of each pane image: the chart's regions and borders, the trail,
// the current point and its line, the bars' fill, colours and text strips,
// the red bar without a link, the strength text turned to read downwards,
// the message bar and the retry panes.
#include <gtest/gtest.h>

#include "platform/qt/testing/qt_test_app.h"
#include "rangeview/panes/meter_panes.h"

namespace corvex::rangeview::panes {
namespace {

class PaneTest : public ::testing::Test {
  protected:
    PaneTest() {
        qt::testing::testApplication();
        MeterSettings s;
        s.displayRetryRates = 1;
        paint.layout = layoutMeter(s);
    }
    static Rgb at(const Pane& pane, int x, int y) {
        const QColor c = pane.image().pixelColor(x, y);
        return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                static_cast<std::uint8_t>(c.blue())};
    }
    // The box around the pixels in `area` that are not `ground`.
    static QRect inkBox(const Pane& pane, const QRect& area, Rgb ground) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (at(pane, x, y) != ground) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box;
    }
    MeterPaint paint;
};

TEST_F(PaneTest, ChartRegionsAndTheirBorders) {
    RatingChartPane chart(paint.layout.ratingChart);
    chart.render(paint);  // no link: the regions only
    // Point -> colour, on both sides of each region's left and bottom edge.
    const struct {
        int x, y;
        Rgb colour;
    } cases[] = {
        {10, 10, kRed},      {47, 100, kRed},    {48, 100, kOrange}, {60, 191, kOrange},
        {60, 192, kRed},     {95, 100, kOrange}, {96, 100, kYellow}, {100, 143, kYellow},
        {100, 144, kOrange}, {179, 30, kYellow}, {180, 30, kGreen},  {150, 59, kYellow},
        {150, 60, kYellow},  {190, 59, kGreen},  {190, 60, kYellow}, {5, 239, kRed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(chart, c.x, c.y), c.colour) << c.x << "," << c.y;
    }
    // Labels end 7 pixels from the right edge, above each region's bottom.
    const QRect excellent = inkBox(chart, QRect(180, 0, 60, 60), kGreen);
    ASSERT_FALSE(excellent.isEmpty());
    EXPECT_LE(excellent.right(), 240 - 7);
    EXPECT_GE(excellent.right(), 240 - 10);
    EXPECT_LE(excellent.bottom(), 59);
    const QRect poor = inkBox(chart, QRect(48, 192, 192, 48), kRed);
    ASSERT_FALSE(poor.isEmpty());
    EXPECT_LE(poor.right(), 240 - 7);
    EXPECT_GE(poor.bottom(), 230);
    // Without a link there is no point and no line.
    EXPECT_EQ(at(chart, 233, 6), kGreen);
    EXPECT_EQ(at(chart, 60, 180), kOrange);
}

TEST_F(PaneTest, ChartTrailPointAndLine) {
    paint.chart.linked = true;
    paint.chart.history = true;
    paint.chart.current = {98, 98};
    paint.chart.trail = {{10, 50}, {98, 98}};
    RatingChartPane chart(paint.layout.ratingChart);
    chart.render(paint);
    // A trail dot of 2 x 2 at (24, 120).
    EXPECT_EQ(at(chart, 24, 120), kBlack);
    EXPECT_EQ(at(chart, 25, 121), kBlack);
    EXPECT_EQ(at(chart, 27, 120), kRed);
    // The current point at 98, 98 is (235, 4): the dot is centred on (233, 6).
    EXPECT_EQ(at(chart, 233, 6), kBlack);
    EXPECT_EQ(at(chart, 230, 6), kBlack);
    EXPECT_EQ(at(chart, 233, 12), kGreen);
    // The line from the bottom left corner.
    const QRect line = inkBox(chart, QRect(110, 110, 15, 25), kYellow);
    EXPECT_FALSE(line.isEmpty());
    // History off: no trail.
    paint.chart.history = false;
    RatingChartPane plain(paint.layout.ratingChart);
    plain.render(paint);
    EXPECT_EQ(at(plain, 24, 120), kRed);
}

TEST_F(PaneTest, QualityBarFillAndStrip) {
    paint.qualityBar = barPaint("Signal Quality - ", true, 50);
    BarPane bar(paint.layout.qualityBar, BarPane::Direction::kHorizontal);
    bar.render(paint);
    EXPECT_EQ(at(bar, 0, 0), kYellow);
    EXPECT_EQ(at(bar, 119, 5), kYellow);  // 50 x 240 / 100 = 120 pixels
    EXPECT_EQ(at(bar, 120, 5), kBlack);
    EXPECT_EQ(at(bar, 239, 0), kBlack);
    EXPECT_EQ(at(bar, 0, 31), kBackground);
    const QRect textBox = inkBox(bar, QRect(0, 24, 240, 8), kBackground);
    ASSERT_FALSE(textBox.isEmpty());
    EXPECT_GT(textBox.left(), 10);  // centred along the bar
    EXPECT_GT(textBox.width(), textBox.height());

    // Without a link: full red.
    paint.qualityBar = barPaint("Signal Quality - ", false, 50);
    BarPane lost(paint.layout.qualityBar, BarPane::Direction::kHorizontal);
    lost.render(paint);
    EXPECT_EQ(at(lost, 0, 0), kRed);
    EXPECT_EQ(at(lost, 239, 5), kRed);
}

TEST_F(PaneTest, StrengthBarRisesFromTheBottomAndReadsDownwards) {
    paint.strengthBar = barPaint("Signal Strength - ", true, 80);
    BarPane bar(paint.layout.strengthBar, BarPane::Direction::kVertical);
    bar.render(paint);
    EXPECT_EQ(at(bar, 31, 239), kGreen);
    EXPECT_EQ(at(bar, 31, 48), kGreen);  // 80 x 240 / 100 = 192 rows from the bottom
    EXPECT_EQ(at(bar, 31, 47), kBlack);
    EXPECT_EQ(at(bar, 31, 0), kBlack);
    EXPECT_EQ(at(bar, 0, 0), kBackground);
    const QRect textBox = inkBox(bar, QRect(0, 0, 14, 240), kBackground);
    ASSERT_FALSE(textBox.isEmpty());
    EXPECT_GT(textBox.height(), 3 * textBox.width());  // the text runs down the bar
    EXPECT_GT(textBox.top(), 10);
}

TEST_F(PaneTest, MessageBarWritesTheRatingWordBelowTheText) {
    paint.message = {true, "Link Quality to Access Point Lobby is ", "GOOD", 462};
    MessageBarPane bar(paint.layout.messageBar);
    bar.render(paint);
    const QRect first = inkBox(bar, QRect(0, 0, 462, 20), kBackground);
    const QRect all = inkBox(bar, QRect(0, 0, 462, 60), kBackground);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_GE(first.top(), 5);
    EXPECT_GT(all.bottom(), first.bottom() + 5);  // a second line: the word
    paint.message = {false, std::string(kNotAssociatedSentence), "", 372};
    MessageBarPane lost(paint.layout.messageBar);
    lost.render(paint);
    const QRect sentence = inkBox(lost, QRect(0, 0, 462, 60), kBackground);
    EXPECT_LE(sentence.right(), 372);
}

TEST_F(PaneTest, RetryPaneBands) {
    paint.txRetry = {"Avg TX Retry Rate", 0};
    RetryPane pane(paint.layout.txRetry, true);
    pane.render(paint);
    EXPECT_EQ(at(pane, 5, 5), kBackground);
    EXPECT_EQ(at(pane, 10, 1), kDarkGrey);
    EXPECT_EQ(at(pane, 10, 47), kBlack);
    EXPECT_EQ(at(pane, 10, 48), kBackground);
    EXPECT_EQ(at(pane, 80, 5), kBackground);
    EXPECT_FALSE(inkBox(pane, QRect(10, 32, 70, 16), kBlack).isEmpty());  // the value
}

}  // namespace
}  // namespace corvex::rangeview::panes
