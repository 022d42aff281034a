// Bitmaps and icons from the installation folder, loaded as the host loads
// them from a file: stretched to the size asked for.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

#include <string_view>

namespace corvex::qt {

// The image in `path` ("folder\name.BMP" or a host path) at `size`; a null
// image when the file is missing or unreadable.
QImage loadBitmapFile(std::string_view path, QSize size);

// The icon in `path`; a null icon when the file is missing or unreadable.
QIcon loadIconFile(std::string_view path);

}  // namespace corvex::qt
