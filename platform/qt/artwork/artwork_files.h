// The bitmaps and icons the programs load from the installed program data,
// with the size each is drawn at. The programs stretch a bitmap to the size
// their edition asks for, as the host's image loader does.
#pragma once

namespace corvex::artwork {

enum class Look {
    KestraSmall,  // Kestra: about box and adapter selection
    KestraLarge,  // Kestra: main window
    KestraIcon,
    MeterLogo,    // RangeView: main window logo
    MeterBanner,  // RangeView: about box
    MeterIcon,
    LockBanner,  // Lockly: about box and adapter selection
    LockPrompt,  // Lockly: password prompt
    LockIcon,
};

struct File {
    const char* path;  // below the data folder
    int width;
    int height;
    Look look;
    const char* title;  // the edition's name drawn on it
};

inline constexpr File kFiles[] = {
    {"KestraLogoSmall.BMP", 168, 58, Look::KestraSmall, "Kestra"},
    {"KestraLogoLarge.BMP", 329, 116, Look::KestraLarge, "Kestra"},
    {"KestraIcon.ico", 32, 32, Look::KestraIcon, "K"},

    {"res/RangeView/101.bmp", 240, 91, Look::MeterLogo, "RangeView"},
    {"res/RangeView/129.bmp", 240, 91, Look::MeterLogo, "RangeView"},
    {"res/RangeView/132.bmp", 251, 155, Look::MeterLogo, "Stratoline Beamgauge"},
    {"res/RangeView/135.bmp", 238, 135, Look::MeterLogo, "RangeView Meter"},
    {"res/RangeView/121.bmp", 240, 60, Look::MeterBanner, "RangeView"},
    {"res/RangeView/130.bmp", 240, 60, Look::MeterBanner, "RangeView"},
    {"res/RangeView/133.bmp", 240, 60, Look::MeterBanner, "Stratoline Beamgauge"},
    {"res/RangeView/136.bmp", 240, 60, Look::MeterBanner, "RangeView Meter"},
    {"res/RangeView/120.ico", 32, 32, Look::MeterIcon, "R"},
    {"res/RangeView/143.ico", 32, 32, Look::MeterIcon, "S"},

    {"res/Lockly/132.bmp", 240, 60, Look::LockBanner, "Lockly"},
    {"res/Lockly/131.bmp", 240, 48, Look::LockPrompt, "Lockly"},
    {"res/Lockly/134.bmp", 240, 60, Look::LockBanner, "Lockly"},
    {"res/Lockly/133.bmp", 240, 48, Look::LockPrompt, "Lockly"},
    {"res/Lockly/145.bmp", 240, 60, Look::LockBanner, "Stratoline Lockly Utility"},
    {"res/Lockly/143.bmp", 240, 48, Look::LockPrompt, "Stratoline Lockly Utility"},
    {"res/Lockly/147.bmp", 240, 60, Look::LockBanner, "Lockly Manager"},
    {"res/Lockly/146.bmp", 240, 48, Look::LockPrompt, "Lockly Manager"},
    {"res/Lockly/128.ico", 32, 32, Look::LockIcon, "L"},
    {"res/Lockly/130.ico", 32, 32, Look::LockIcon, "L"},
    {"res/Lockly/157.ico", 32, 32, Look::LockIcon, "S"},
};

}  // namespace corvex::artwork
