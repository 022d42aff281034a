// The meter's layout by edition, panes and retry rates, and the editions'
// titles and artwork.
#include <gtest/gtest.h>

#include "rangeview/core/meter_layout.h"
#include "rangeview/core/meter_paint.h"

namespace corvex::rangeview {
namespace {

TEST(MeterLayout, ContentSize) {
    struct Case {
        std::uint32_t oemMode;
        bool strength, quality, message, retry;
        int width, height;
    };
    // Each row gives edition, four pane switches, then content size. A smaller logo shrinks the
    // height by the logo difference: 135 versus 91 gives 467 - 44 = 423, and 155 gives 467 + 20 =
    // 487. Dropping the message bar removes its 60 rows (467 - 60 = 407). With no panes at all,
    // only the logo remains (251 x 155). The quality bar with retry rates gives 240 + 90 = 330
    // wide and 32 + 135 = 167 high.
    const Case cases[] = {
        {0x10, true, true, true, false, 340, 467},   // defaults
        {0x10, true, true, true, true, 362, 467},    // 90 + 32 + 240
        {0x00, true, true, true, false, 340, 423},   // 240 x 91 logo
        {0x08, true, true, true, false, 340, 487},   // 251 x 155 logo
        {0x0C, true, true, true, false, 340, 423},   // artwork tests 0x04 first
        {0x10, true, true, false, false, 304, 407},  // no message bar
        {0x08, false, false, false, false, 251, 155}, {0x10, false, true, false, true, 330, 167},
    };
    for (const Case& c : cases) {
        MeterSettings s;
        s.oemMode = c.oemMode;
        s.showStrengthBar = c.strength;
        s.showQualityBar = c.quality;
        s.showMsgBar = c.message;
        s.displayRetryRates = c.retry;
        const MeterLayout l = layoutMeter(s);
        EXPECT_EQ(l.contentWidth, c.width) << c.oemMode << c.strength << c.quality << c.message;
        EXPECT_EQ(l.contentHeight, c.height) << c.oemMode << c.strength << c.quality << c.message;
    }
}

TEST(MeterLayout, PanePositions) {
    MeterSettings s;
    MeterLayout l = layoutMeter(s);
    // PaneRect reads as exists, paints, x, y, width and height. The strength bar takes the left 32
    // columns, and the chart sits right of it at x = 32.
    EXPECT_EQ(l.strengthBar, (PaneRect{true, true, 0, 0, 32, 240}));
    EXPECT_EQ(l.qualityBar, (PaneRect{true, true, 32, 240, 240, 32}));
    EXPECT_EQ(l.ratingChart, (PaneRect{true, true, 32, 0, 240, 240}));
    // The message bar sits under the chart and the quality bar, at y = 240 + 32 = 272. The logo
    // follows at y = 272 + 60 = 332.
    EXPECT_EQ(l.messageBar, (PaneRect{true, true, 0, 272, 462, 60}));
    // The retry panes exist but paint only with the retry rates.
    EXPECT_EQ(l.txRetry, (PaneRect{true, false, 272, 0, 90, 58}));
    // The receive pane is stacked directly under the transmit pane, at y = 58, the transmit pane's
    // height.
    EXPECT_EQ(l.rxRetry, (PaneRect{true, false, 272, 58, 90, 58}));
    EXPECT_EQ(l.logo, (PaneRect{true, true, 51, 332, 238, 135}));
    EXPECT_TRUE(l.corner);
    EXPECT_EQ(l.messageTextWidth, 372);

    // With the retry rates shown but the transmit pane switched off, only the receive pane remains
    // and is painted.
    s.displayRetryRates = 1;
    s.showTxRetryPct = 0;
    l = layoutMeter(s);
    EXPECT_FALSE(l.txRetry.exists);
    EXPECT_EQ(l.rxRetry, (PaneRect{true, true, 272, 58, 90, 58}));
    EXPECT_EQ(l.messageTextWidth, 462);

    s.displayRetryRates = 0;
    s.showStrengthBar = 0;
    l = layoutMeter(s);
    // Without the strength bar, the quality bar moves to the origin and everything below it moves
    // up by 208, so the message bar starts at 32.
    EXPECT_EQ(l.qualityBar, (PaneRect{true, true, 0, 0, 240, 32}));
    EXPECT_EQ(l.messageBar.y, 32);
    EXPECT_EQ(l.rxRetry, (PaneRect{true, false, 240, 0, 90, 58}));
    EXPECT_FALSE(l.corner);
}

TEST(Editions, TitlesTestStratolineFirstAndArtworkTestsArtworkAFirst) {
    struct Case {
        std::uint32_t oemMode;
        std::string_view title;
        std::string_view select;
        Artwork art;
    };
    // Bit 0x08 decides the title over 0x10, as the 0x18 row shows. For artwork, bit 0x04 is tested
    // before 0x10, so 0x14 keeps the 0x10 title but takes the 0x04 artwork.
    const Case cases[] = {
        {0x00,
         "RangeView",
         "RangeView - Select a wireless adapter card",
         {101, 121, 120, {240, 91}}},
        {0x04,
         "RangeView",
         "RangeView - Select a wireless adapter card",
         {129, 130, 120, {240, 91}}},
        {0x08,
         "Stratoline Beamgauge",
         "Stratoline Beamgauge - Select A Wireless LAN Adapter Card",
         {132, 133, 143, {251, 155}}},
        {0x10,
         "RangeView Meter",
         "RangeView Meter - Select A Wireless LAN Adapter Card",
         {135, 136, 120, {238, 135}}},
        {0x18,
         "Stratoline Beamgauge",
         "Stratoline Beamgauge - Select A Wireless LAN Adapter Card",
         {132, 133, 143, {251, 155}}},
        {0x14,
         "RangeView Meter",
         "RangeView Meter - Select A Wireless LAN Adapter Card",
         {129, 130, 120, {240, 91}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(baseTitle(c.oemMode), c.title) << c.oemMode;
        EXPECT_EQ(selectAdapterTitle(c.oemMode), c.select) << c.oemMode;
        EXPECT_EQ(artworkFor(c.oemMode), c.art) << c.oemMode;
    }
    EXPECT_EQ(preferencesTitle(0x08), "Stratoline Beamgauge Preferences");
    EXPECT_EQ(preferencesTitle(0x04), "RangeView Meter Preferences");
    EXPECT_EQ(aboutTitle(0x08), "About Stratoline Beamgauge");
    EXPECT_EQ(aboutTitle(0x00), "About RangeView Meter");
    EXPECT_EQ(aboutMenuText(0x00), "&About RangeView");
    EXPECT_EQ(aboutMenuText(0x10), "&About RangeView Meter...");
    EXPECT_EQ(aboutMenuText(0x08), "&About Stratoline Beamgauge...");
    // The adapter selection logo uses the file it is handed and a fixed 240 x 60 size, whatever
    // the edition's artwork size is.
    const SelectAdapterLook look = selectAdapterLook(0x08, "/d/133.bmp");
    EXPECT_EQ(look.title, "Stratoline Beamgauge - Select A Wireless LAN Adapter Card");
    EXPECT_EQ(look.logoFile, "/d/133.bmp");
    EXPECT_EQ(look.logoSize, (edition::Size{240, 60}));
}

TEST(ChartHistory, KeepsTheLastFiftyOldestFirst) {
    ChartHistory h;
    // Sixty points go in; the first ten are dropped, so the oldest point kept is point 10.
    for (int i = 0; i < 60; ++i) {
        h.add({i, i});
    }
    const auto points = h.points();
    ASSERT_EQ(points.size(), 50U);
    EXPECT_EQ(points.front(), (ChartPoint{10, 10}));
    EXPECT_EQ(points.back(), (ChartPoint{59, 59}));
    h.clear();
    EXPECT_TRUE(h.points().empty());
}

TEST(PaintData, BarsAndChartCoordinates) {
    // Without a link, the bar shows 0 as text but fills completely in red.
    const BarPaint lost = barPaint("Signal Quality - ", false, 80);
    EXPECT_EQ(lost.text, 0U);
    EXPECT_EQ(lost.fill, 100U);
    EXPECT_EQ(lost.colour, kRed);
    const struct {
        unsigned value;
        Rgb colour;
    } cases[] = {{76, kGreen},  {75, kYellow}, {41, kYellow}, {40, kOrange},
                 {21, kOrange}, {20, kRed},    {0, kRed}};
    for (const auto& c : cases) {
        EXPECT_EQ(barPaint("", true, c.value).colour, c.colour) << c.value;
        EXPECT_EQ(barPaint("", true, c.value).fill, c.value);
    }
    // Only a full 100 is pulled in, to 98; 99 and lower values draw where they are.
    EXPECT_EQ(chartCoordinate(100), 98);
    EXPECT_EQ(chartCoordinate(99), 99);
    EXPECT_EQ(chartCoordinate(5), 5);
}

}  // namespace
}  // namespace corvex::rangeview
