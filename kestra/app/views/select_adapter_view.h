// The adapter selection dialog's Qt view: the small logo, the list of
// adapters (1117) with its tab stops, and "&OK".
#pragma once

#include "adapter/card/select_adapter.h"
#include "platform/qt/dialog_view.h"

class QLabel;
class QListWidget;

namespace corvex::kestra {

class SelectAdapterView final : public qt::DialogView {
  public:
    SelectAdapterView(CSelectAdapterDialog& logic, QWidget* parent);
    void sync() override;

  private:
    CSelectAdapterDialog& select_;
    QLabel* logo_;
    QListWidget* list_;
};

}  // namespace corvex::kestra
