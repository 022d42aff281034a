// About (dialog 131): the edition's small logo, the product name, the program
// version and a notice line.
#pragma once

#include <string>

#include "adapter/card/edition.h"
#include "kestra/core/kestra_app.h"
#include "platform/desktop.h"

namespace corvex::kestra {

class CAboutDialog : public desktop::Dialog {
  public:
    static constexpr int kDialogId = 131;
    static constexpr std::string_view kProductLine = "Corvex Kestra Client Utility";
    static constexpr std::string_view kNotice = "Copyright (C) Corvex, Inc. All rights reserved.";

    explicit CAboutDialog(CKestraApp& app);

    int dialogId() const override { return kDialogId; }
    void onOpen() override;

    const std::string& logoFile() const { return logoFile_; }
    edition::Size logoSize() const { return logoSize_; }
    // "Version 4.11.002".
    std::string versionLine() const;

  private:
    CKestraApp& app_;
    std::string logoFile_;
    edition::Size logoSize_;
};

// "About Stratoline Diagnostics", "About Corvex Kestra Client Utility" or
// "About Kestra".
std::string aboutTitle(std::uint32_t oemMode);

}  // namespace corvex::kestra
