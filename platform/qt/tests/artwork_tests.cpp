// The installed program data: every bitmap and icon the programs load is
// there at its size, bitmaps stretch to the size an edition asks for, and each
// program's help page has the topics the programs open.
#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

#include "platform/qt/artwork/artwork_files.h"
#include "platform/qt/bitmaps.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::qt {
namespace {

const std::string kData = CORVEX_SOURCE_DATA_DIR;

TEST(Artwork, EveryPictureIsThereAtItsSize) {
    testing::testApplication();
    for (const auto& f : artwork::kFiles) {
        SCOPED_TRACE(f.path);
        QImageReader reader(QString::fromStdString(kData + "/" + f.path));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(f.width, f.height));
    }
}

TEST(Artwork, BitmapsStretchToTheEditionsSizeAndMissingOnesLoadAsNothing) {
    testing::testApplication();
    // The main window's logo in the Stratoline edition.
    const QImage large = loadBitmapFile(kData + "\\KestraLogoLarge.BMP", QSize(362, 223));
    EXPECT_EQ(large.size(), QSize(362, 223));
    const QImage small = loadBitmapFile(kData + "\\KestraLogoSmall.BMP", QSize(167, 96));
    EXPECT_EQ(small.size(), QSize(167, 96));
    EXPECT_TRUE(loadBitmapFile(kData + "\\NoSuchLogo.BMP", QSize(10, 10)).isNull());
    EXPECT_FALSE(loadIconFile(kData + "\\KestraIcon.ico").isNull());
    EXPECT_TRUE(loadIconFile(kData + "\\NoSuchIcon.ico").isNull());
}

TEST(Artwork, HelpPagesCarryTheTopicsTheProgramsOpen) {
    struct Page {
        const char* program;
        std::vector<const char*> anchors;
    };
    const Page pages[] = {
        // Contents, Preferences (137), Linktest (138), Statistics (145), Status (167).
        {"Kestra", {"name=\"h20089\"", "name=\"h2008A\"", "name=\"h20091\"", "name=\"h200A7\""}},
        {"RangeView", {"<h1"}},
        // Main window (1), change password (3), key entry (6).
        {"Lockly", {"name=\"h1\"", "name=\"h3\"", "name=\"h6\""}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.program);
        QFile file(QString::fromStdString(kData + "/help/" + page.program + "/index.html"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray html = file.readAll();
        for (const char* anchor : page.anchors) {
            EXPECT_TRUE(html.contains(anchor)) << anchor;
        }
    }
}

}  // namespace
}  // namespace corvex::qt
