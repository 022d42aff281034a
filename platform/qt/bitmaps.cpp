/*
 * Reads image files from disk. A bitmap is stretched to the requested size without keeping its
 * aspect ratio, and an icon file that cannot be read gives a null icon.
 */
#include "platform/qt/bitmaps.h"

#include <QImageReader>

#include "platform/qt/qt_text.h"

namespace corvex::qt {

QImage loadBitmapFile(std::string_view path, QSize size) {
    QImageReader reader(toQPath(path));
    QImage image = reader.read();
    // A null image, or an empty requested size, returns the image exactly as it was read.
    if (image.isNull() || size.isEmpty()) {
        return image;
    }
    if (image.size() != size) {
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QIcon loadIconFile(std::string_view path) {
    const QString file = toQPath(path);
    QImageReader reader(file);
    if (!reader.canRead()) {
        return {};
    }
    return QIcon(file);
}

}  // namespace corvex::qt
