/*
 * Builds the Qt views for the diagnostics dialogs and registers a factory for each with the
 * desktop by dialog id. Each view keeps a reference to its dialog logic, lays out its controls in
 * dialog units, names each addressed control after its id, and binds its buttons to command ids.
 * Typing in an edit writes straight into a string field of the logic, and sync() copies the
 * logic's state back into the widgets. Dump views share a base that sends Enter to the dump's read
 * command and repaints a DumpCanvas, which draws the logic's text lines one character cell at a
 * time.
 */
#include "kestra/diagnostics/views/diagnostics_views.h"

#include <algorithm>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "kestra/diagnostics/core_dump_dialogs.h"
#include "kestra/diagnostics/debug_info_dialog.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Buttons here never take Enter: Enter reads again.
QPushButton* button(QWidget* parent, const char* text, int id, const QRect& where) {
    auto* b = qt::pushButton(parent, QString::fromLatin1(text), id, where);
    // Qt's autoDefault lets a focused push button take Enter in a dialog; turning it off leaves
    // Enter to the view's own key handling.
    b->setAutoDefault(false);
    return b;
}

// Labels the logic never addresses, such as captions, are built with id 0 and get no object name.
QLabel* text(QWidget* parent, const QString& caption, const QRect& where,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int id = 0) {
    auto* label = qt::plainLabel(parent, caption, where, align);
    if (id != 0) {
        label->setObjectName(qt::controlName(id));
    }
    return label;
}

// An edit bound to a behaviour's text field: typing writes the field.
QLineEdit* edit(QWidget* parent, int id, std::string& field, int maxLength, const QRect& where) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(qt::controlName(id));
    // The limit caps what the user can type, and QLineEdit also cuts text set from code at this
    // length.
    e->setMaxLength(maxLength);
    e->setGeometry(where);
    e->setText(qt::toQString(field));
    // textEdited fires only for user edits, not for setText, so showField's updates never write
    // back into the field. The lambda holds `field` by reference, so the logic must outlive the
    // edit; using `e` as the context object drops the connection when the edit is destroyed.
    QObject::connect(e, &QLineEdit::textEdited, e,
                     [&field](const QString& t) { field = qt::fromQString(t); });
    return e;
}

// Text is replaced only when it differs, because setText moves the cursor to the end and would
// disturb a user who is typing.
void showField(QLineEdit* e, const std::string& field) {
    const QString t = qt::toQString(field);
    if (e->text() != t) {
        e->setText(t);
    }
}

// The fixed-pitch font whose characters are `width` pixels wide.
QFont dumpFont(int width) {
    // The TypeWriter style hint and the fixed-pitch flag let Qt pick another monospace family when
    // this one is missing.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Tries pixel sizes from twice the cell width downwards and keeps the first whose 'M' fits the
    // cell. For example, width 8 tries 16, 15, … until the advance is 8 or less. If nothing fits,
    // the loop ends with size 5.
    for (int pixels = width * 2; pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(QLatin1Char('M')) <= width) {
            break;
        }
    }
    return font;
}

// ---- Debug info ------------------------------------------------------------------------------

class DebugInfoView final : public qt::DialogView {
  public:
    DebugInfoView(CDebugInfoDialog& logic, QWidget* parent)
        : DialogView(logic, parent), debug_(logic) {
        setObjectName(qt::controlName(CDebugInfoDialog::kDialogId));
        const views::DialogUnits du(*this);
        // Two side-by-side, top-aligned labels: the left one holds the names and the right one
        // holds the values, so their rows line up.
        labels_ = text(this, {}, du.rect(7, 7, 140, 190), Qt::AlignLeft | Qt::AlignTop,
                       CDebugInfoDialog::kLabels);
        values_ = text(this, {}, du.rect(147, 7, 140, 190), Qt::AlignLeft | Qt::AlignTop,
                       CDebugInfoDialog::kValues);
        auto* ok = button(this, "&OK", desktop::kIdOk, du.rect(122, 206, 50, 14));
        // Unlike the usual result of the button helper, this OK is made the default button.
        ok->setDefault(true);
        bindCommand(ok, desktop::kIdOk);
        setFixedSize(du.x(294), du.y(229));
    }
    void sync() override {
        // labelWrites() is used as a change count. Label text is pushed only when the count
        // differs from the last one seen, which starts at 0. The values are rewritten on every
        // sync.
        if (debug_.labelWrites() != labelWrites_) {
            qt::setPlainText(labels_, debug_.labels());
            labelWrites_ = debug_.labelWrites();
        }
        qt::setPlainText(values_, debug_.values());
    }

  private:
    CDebugInfoDialog& debug_;
    QLabel* labels_;
    QLabel* values_;
    int labelWrites_ = 0;
};

// ---- Core dumps --------------------------------------------------------------------------------

class CoreDumpViewBase : public qt::DialogView {
  protected:
    // Shared by both core dump windows: the two status lines, the progress bar and OK. Subclasses
    // add their file edits and a "Do Core Dump" button, then call syncStatus() from sync().
    CoreDumpViewBase(CoreDumpWindow& logic, QWidget* parent, int firstId, int secondId)
        : DialogView(logic, parent), dump_(logic), du_(*this) {
        first_ = text(this, {}, du_.rect(7, 84, 234, 10), Qt::AlignCenter, firstId);
        second_ = text(this, {}, du_.rect(7, 98, 234, 10), Qt::AlignCenter, secondId);
        bar_ = new QProgressBar(this);
        bar_->setObjectName(qt::controlName(CoreDumpWindow::kProgress));
        // progress() is shown as a percentage on a 0–100 bar.
        bar_->setRange(0, 100);
        bar_->setTextVisible(false);
        bar_->setGeometry(du_.rect(7, 114, 234, 12));
        auto* ok = button(this, "&OK", desktop::kIdOk, du_.rect(99, 142, 50, 14));
        bindCommand(ok, desktop::kIdOk);
        setFixedSize(du_.x(248), du_.y(166));
    }
    void syncStatus() {
        qt::setPlainText(first_, dump_.firstLine());
        qt::setPlainText(second_, dump_.secondLine());
        bar_->setValue(dump_.progress());
        // The dump decides; the view only shows that nothing can be pressed.
        for (QPushButton* b : findChildren<QPushButton*>()) {
            b->setEnabled(!dump_.busy());
        }
    }

    CoreDumpWindow& dump_;
    // Kept as a member so that subclass constructors lay out their controls in the same units. It
    // is declared after dump_, matching the initializer order.
    views::DialogUnits du_;
    QLabel* first_;
    QLabel* second_;
    QProgressBar* bar_;
};

class CoreDumpView final : public CoreDumpViewBase {
  public:
    CoreDumpView(CCoreDumpDialog& logic, QWidget* parent)
        : CoreDumpViewBase(logic, parent, CCoreDumpDialog::kFirstLine,
                           CCoreDumpDialog::kSecondLine),
          logic_(logic) {
        setObjectName(qt::controlName(CCoreDumpDialog::kDialogId));
        // The caption labels are not stored because sync() never changes them.
        text(this, QStringLiteral("Core Dump 1 File Name:"), du_.rect(7, 7, 234, 10));
        // The edit writes straight into logic.file1, so the dump command reads whatever was typed
        // last, without a sync in between.
        file1_ = edit(this, CCoreDumpDialog::kFile1, logic.file1, CCoreDumpDialog::kMaxName,
                      du_.rect(7, 18, 234, 12));
        text(this, QStringLiteral("Core Dump 2 File Name:"), du_.rect(7, 34, 234, 10));
        file2_ = edit(this, CCoreDumpDialog::kFile2, logic.file2, CCoreDumpDialog::kMaxName,
                      du_.rect(7, 45, 234, 12));
        bindCommand(
            button(this, "Do Core Dump", CCoreDumpDialog::kDoDump, du_.rect(87, 64, 74, 14)),
            CCoreDumpDialog::kDoDump);
    }
    void sync() override {
        showField(file1_, logic_.file1);
        showField(file2_, logic_.file2);
        syncStatus();
    }

  private:
    CCoreDumpDialog& logic_;
    QLineEdit* file1_;
    QLineEdit* file2_;
};

class DriverCoreDumpView final : public CoreDumpViewBase {
  public:
    DriverCoreDumpView(CDriverCoreDumpDialog& logic, QWidget* parent)
        : CoreDumpViewBase(logic, parent, CDriverCoreDumpDialog::kFirstLine,
                           CDriverCoreDumpDialog::kSecondLine),
          logic_(logic) {
        setObjectName(qt::controlName(CDriverCoreDumpDialog::kDialogId));
        // One file edit only, placed lower than in CoreDumpView to fill the same window height.
        text(this, QStringLiteral("NDIS Driver Core Dump File Name:"), du_.rect(7, 20, 234, 10));
        file_ = edit(this, CDriverCoreDumpDialog::kFile, logic.file,
                     CDriverCoreDumpDialog::kMaxName, du_.rect(7, 31, 234, 12));
        bindCommand(
            button(this, "Do Core Dump", CDriverCoreDumpDialog::kDoDump, du_.rect(87, 60, 74, 14)),
            CDriverCoreDumpDialog::kDoDump);
    }
    void sync() override {
        showField(file_, logic_.file);
        syncStatus();
    }

  private:
    CDriverCoreDumpDialog& logic_;
    QLineEdit* file_;
};

// ---- Dump windows ------------------------------------------------------------------------------

// What every dump view has: the canvas, "Use Small Font", OK and Cancel,
// and Enter as the dump's read command.
class DumpViewBase : public qt::DialogView {
  protected:
    DumpViewBase(CDumpDialog& logic, QWidget* parent, int id, const char* title, int fieldsHeight)
        : DialogView(logic, parent), dump_(logic), du_(*this) {
        setObjectName(qt::controlName(id));
        setWindowTitle(QString::fromLatin1(title));
        small_ = new QCheckBox(QStringLiteral("Use Small Font"), this);
        small_->setObjectName(qt::controlName(CDumpDialog::kSmallFont));
        small_->setGeometry(du_.rect(200, 7, 70, 10));
        // This writes the logic's flag, but the canvas is not repainted here; the new font appears
        // on the next syncDump().
        connect(small_, &QCheckBox::toggled, this, [this](bool on) { dump_.smallFont = on; });
        bindCommand(button(this, "&OK", desktop::kIdOk, du_.rect(280, 7, 50, 14)), desktop::kIdOk);
        bindCommand(button(this, "&Cancel", desktop::kIdCancel, du_.rect(280, 24, 50, 14)),
                    desktop::kIdCancel);
        // Room for the widest line (the page dump's 78 characters) in the
        // large font, and for 20 lines.
        canvas_ = new DumpCanvas(logic, this);
        // The canvas width is the larger of 80 large-font character cells and 323 dialog units.
        // For instance, with 8-pixel cells 80 × 8 gives 640 pixels, which wins if 323 units come
        // to less.
        const int canvasWidth = std::max(80 * CDumpDialog::kLargeCharWidth, du_.x(323));
        // The canvas starts below the field area, whose height is given in dialog units (44 for
        // the memory dump, 28 for the others), and is a fixed 300 pixels tall.
        canvas_->setGeometry(du_.x(7), du_.y(fieldsHeight), canvasWidth, 300);
        // The window is the canvas plus a 7-unit margin on each side and below.
        setFixedSize(du_.x(7) * 2 + canvasWidth, du_.y(fieldsHeight) + 300 + du_.y(7));
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Return and keypad Enter both send kEnter and are consumed; every other key goes to the
        // base class.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            dump_.onCommand(CDumpDialog::kEnter);
            return;
        }
        DialogView::keyPressEvent(event);
    }
    void syncDump() {
        // toggled fires only on a change, so setting the value the logic already holds does not
        // write it back again.
        small_->setChecked(dump_.smallFont);
        // update() only schedules a repaint; paintEvent then reads the lines as they are at that
        // moment.
        canvas_->update();
    }

    CDumpDialog& dump_;
    views::DialogUnits du_;
    QCheckBox* small_;
    DumpCanvas* canvas_;
};

class MemoryDumpView final : public DumpViewBase {
  public:
    MemoryDumpView(CMemoryDumpDialog& logic, QWidget* parent)
        : DumpViewBase(logic, parent, CMemoryDumpDialog::kDialogId, "RMx200 Memory Dump", 44),
          logic_(logic) {
        text(this, QStringLiteral("Memory Address:"), du_.rect(7, 8, 60, 10));
        address_ =
            edit(this, CMemoryDumpDialog::kAddress, logic.address, 8, du_.rect(70, 7, 50, 12));
        text(this, QStringLiteral("Length (bytes):"), du_.rect(7, 24, 60, 10));
        length_ = edit(this, CMemoryDumpDialog::kLength, logic.length, 3, du_.rect(70, 23, 30, 12));
        text(this, QStringLiteral("Display Mode"), du_.rect(130, 4, 60, 10));
        byte_ = new QRadioButton(QStringLiteral("Byte Mode"), this);
        byte_->setObjectName(qt::controlName(CMemoryDumpDialog::kByteMode));
        byte_->setGeometry(du_.rect(130, 15, 60, 10));
        word_ = new QRadioButton(QStringLiteral("Word Mode"), this);
        word_->setObjectName(qt::controlName(CMemoryDumpDialog::kWordMode));
        word_->setGeometry(du_.rect(130, 27, 60, 10));
        // Only Word Mode is connected. Both radio buttons are children of this view, so they are
        // auto-exclusive: checking Byte Mode unchecks Word Mode, and that toggled(false) clears
        // wordMode.
        connect(word_, &QRadioButton::toggled, this, [this](bool on) { logic_.wordMode = on; });
    }
    void sync() override {
        showField(address_, logic_.address);
        showField(length_, logic_.length);
        (logic_.wordMode ? word_ : byte_)->setChecked(true);
        syncDump();
    }

  private:
    CMemoryDumpDialog& logic_;
    QLineEdit* address_;
    QLineEdit* length_;
    QRadioButton* byte_;
    QRadioButton* word_;
};

class PageDumpView final : public DumpViewBase {
  public:
    PageDumpView(CPageDumpDialog& logic, QWidget* parent)
        : DumpViewBase(logic, parent, CPageDumpDialog::kDialogId, "RMx200 Page Dump", 28),
          logic_(logic) {
        text(this, QStringLiteral("Page Number:"), du_.rect(7, 8, 60, 10));
        page_ = edit(this, CPageDumpDialog::kPage, logic.page, 8, du_.rect(70, 7, 50, 12));
    }
    void sync() override {
        showField(page_, logic_.page);
        syncDump();
    }

  private:
    CPageDumpDialog& logic_;
    QLineEdit* page_;
};

class RegisterDumpView final : public DumpViewBase {
  public:
    RegisterDumpView(CRegisterDumpDialog& logic, QWidget* parent)
        : DumpViewBase(logic, parent, CRegisterDumpDialog::kDialogId, "RMx200 Register Dump", 28),
          logic_(logic) {
        // The register dump has no caption, only the prompt edit, which takes up to 128
        // characters.
        prompt_ =
            edit(this, CRegisterDumpDialog::kPrompt, logic.prompt, 128, du_.rect(7, 7, 100, 12));
    }
    void sync() override {
        showField(prompt_, logic_.prompt);
        syncDump();
    }

  private:
    CRegisterDumpDialog& logic_;
    QLineEdit* prompt_;
};

class RidDumpView final : public DumpViewBase {
  public:
    RidDumpView(CRidDumpDialog& logic, QWidget* parent)
        : DumpViewBase(logic, parent, CRidDumpDialog::kDialogId, "RMx200 RID DUMP", 28),
          logic_(logic) {
        text(this, QStringLiteral("RID Number:"), du_.rect(7, 8, 50, 10));
        rid_ = edit(this, CRidDumpDialog::kRid, logic.rid, 6, du_.rect(60, 7, 40, 12));
        // Holds the name that sync() takes from logic_.name() on each call.
        name_ = text(this, {}, du_.rect(105, 8, 140, 10), Qt::AlignLeft | Qt::AlignVCenter,
                     CRidDumpDialog::kName);
        // Present but disabled: they do nothing.
        button(this, "&Next", CRidDumpDialog::kNext, du_.rect(200, 20, 34, 12))->setEnabled(false);
        button(this, "&Previous", CRidDumpDialog::kPrevious, du_.rect(236, 20, 40, 12))
            ->setEnabled(false);
    }
    void sync() override {
        showField(rid_, logic_.rid);
        qt::setPlainText(name_, logic_.name());
        syncDump();
    }

  private:
    CRidDumpDialog& logic_;
    QLineEdit* rid_;
    QLabel* name_;
};

// ---- Modify windows and the record writer ------------------------------------------------------

class ModifyView final : public qt::DialogView {
  public:
    // Serves both the memory and the register modify windows. `addressChars` sets the address
    // edit's length limit: 8 for memory and 6 for registers, as registerDiagnosticsViews passes
    // them.
    ModifyView(CModifyDialog& logic, QWidget* parent, int id, const char* title,
               const char* addressLabel, int addressChars)
        : DialogView(logic, parent), logic_(logic) {
        setObjectName(qt::controlName(id));
        setWindowTitle(QString::fromLatin1(title));
        const views::DialogUnits du(*this);
        text(this, QString::fromLatin1(addressLabel), du.rect(7, 8, 70, 10));
        address_ = edit(this, CModifyDialog::kAddress, logic.address, addressChars,
                        du.rect(80, 7, 50, 12));
        text(this, QStringLiteral("Value:"), du.rect(7, 26, 70, 10));
        // Values take at most four characters, which the window's note says are hexadecimal.
        value_ = edit(this, CModifyDialog::kValue, logic.value, 4, du.rect(80, 25, 50, 12));
        text(this, QStringLiteral("NOTE: All values are HEX!!"), du.rect(7, 44, 120, 10));
        bindCommand(button(this, "&Read ", CModifyDialog::kRead, du.rect(140, 7, 50, 14)),
                    CModifyDialog::kRead);
        bindCommand(button(this, "&Write", CModifyDialog::kWrite, du.rect(140, 24, 50, 14)),
                    CModifyDialog::kWrite);
        bindCommand(button(this, "&OK", desktop::kIdOk, du.rect(140, 41, 50, 14)), desktop::kIdOk);
        setFixedSize(du.x(200), du.y(62));
    }
    void sync() override {
        showField(address_, logic_.address);
        showField(value_, logic_.value);
    }

  private:
    CModifyDialog& logic_;
    QLineEdit* address_;
    QLineEdit* value_;
};

class WriteRidView final : public qt::DialogView {
  public:
    WriteRidView(CWriteRidDialog& logic, QWidget* parent)
        : DialogView(logic, parent), logic_(logic) {
        setObjectName(qt::controlName(CWriteRidDialog::kDialogId));
        setWindowTitle(QStringLiteral("RMx200 Write RID"));
        const views::DialogUnits du(*this);
        text(this, QStringLiteral("RID Number:"), du.rect(7, 8, 60, 10));
        rid_ = edit(this, CWriteRidDialog::kRid, logic.rid, 4, du.rect(90, 7, 40, 12));
        text(this, QStringLiteral("File Name of RID Data:"), du.rect(7, 26, 80, 10));
        // The file name takes up to 256 characters. The status label shows logic_.status() on each
        // sync.
        file_ = edit(this, CWriteRidDialog::kFile, logic.file, 256, du.rect(90, 25, 150, 12));
        status_ = text(this, {}, du.rect(7, 44, 233, 10), Qt::AlignLeft | Qt::AlignVCenter,
                       CWriteRidDialog::kStatus);
        bindCommand(button(this, "&Write RID", CWriteRidDialog::kWriteRid, du.rect(250, 7, 50, 14)),
                    CWriteRidDialog::kWriteRid);
        bindCommand(button(this, "&OK", desktop::kIdOk, du.rect(250, 24, 50, 14)), desktop::kIdOk);
        setFixedSize(du.x(307), du.y(62));
    }
    void sync() override {
        showField(rid_, logic_.rid);
        showField(file_, logic_.file);
        qt::setPlainText(status_, logic_.status());
    }

  private:
    CWriteRidDialog& logic_;
    QLineEdit* rid_;
    QLineEdit* file_;
    QLabel* status_;
};

template <typename View, typename Logic, typename... Args>
void add(qt::QtDesktop& desktop, int id, Args... args) {
    // The lambda captures `args` by value: ints and pointers to string literals, which stay valid
    // for each later build. The static_cast relies on the desktop handing over the dialog
    // registered under `id` as a Logic.
    desktop.registerView(id, [=](desktop::Dialog& logic, QWidget* parent) {
        // The extra arguments follow (logic, parent), matching ModifyView's id, title, address
        // label and address length.
        return std::make_unique<View>(static_cast<Logic&>(logic), parent, args...);
    });
}

}  // namespace

DumpCanvas::DumpCanvas(CDumpDialog& dump, QWidget* parent) : QWidget(parent), dump_(dump) {
    setObjectName(QStringLiteral("dump"));
    // The opaque attribute tells Qt the widget paints every pixel itself, so Qt skips clearing the
    // background. paintEvent's white fill is what makes this hold.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DumpCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int width = dump_.charWidth();
    // The font is rebuilt at each paint from the logic's current cell width, so a change of cell
    // width shows on the next repaint.
    painter.setFont(dumpFont(width));
    painter.setPen(Qt::black);
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.height();
    // drawText takes y as the baseline, so the first line sits one ascent below the top. Each
    // later line is one font height further down.
    int y = metrics.ascent();
    auto draw = [&](const std::string& line) {
        // Each character in its own cell, so the pitch is exactly `width`.
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Placing each character at i × width keeps columns aligned even when the font's own
            // advance is narrower than the cell. Each byte is drawn as one Latin-1 character.
            painter.drawText(static_cast<int>(i) * width, y, QString(QLatin1Char(line[i])));
        }
        y += lineHeight;
    };
    // Lines below the 300-pixel canvas are clipped by the widget.
    for (const std::string& line : dump_.lines()) {
        draw(line);
    }
    // The failure text follows the last dump line, and only when it is not empty.
    if (!dump_.failure().empty()) {
        draw(dump_.failure());
    }
}

void registerDiagnosticsViews(qt::QtDesktop& desktop) {
    add<DebugInfoView, CDebugInfoDialog>(desktop, CDebugInfoDialog::kDialogId);
    add<CoreDumpView, CCoreDumpDialog>(desktop, CCoreDumpDialog::kDialogId);
    add<DriverCoreDumpView, CDriverCoreDumpDialog>(desktop, CDriverCoreDumpDialog::kDialogId);
    add<MemoryDumpView, CMemoryDumpDialog>(desktop, CMemoryDumpDialog::kDialogId);
    add<PageDumpView, CPageDumpDialog>(desktop, CPageDumpDialog::kDialogId);
    add<RegisterDumpView, CRegisterDumpDialog>(desktop, CRegisterDumpDialog::kDialogId);
    add<RidDumpView, CRidDumpDialog>(desktop, CRidDumpDialog::kDialogId);
    // The id appears twice: once as the registration key and once as the view's own object-name
    // id. Both modify windows are cast to CModifyDialog.
    add<ModifyView, CModifyDialog>(desktop, CMemoryModifyDialog::kDialogId,
                                   CMemoryModifyDialog::kDialogId, "RMx200 Memory Modify",
                                   "Memory Address:", 8);
    add<ModifyView, CModifyDialog>(desktop, CRegisterModifyDialog::kDialogId,
                                   CRegisterModifyDialog::kDialogId, "RMx200 Register Modify",
                                   "Register Address:", 6);
    add<WriteRidView, CWriteRidDialog>(desktop, CWriteRidDialog::kDialogId);
}

}  // namespace corvex::kestra
