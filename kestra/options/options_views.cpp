/*
 * Builds the Qt views for the preferences and about dialogs and registers each under its dialog
 * id. The constructors lay out controls in dialog units and connect user input to setters on the
 * behaviour object, most of them followed by sync(). sync() writes the behaviour's state back with
 * signals blocked, so its writes do not loop back into the setters.
 */
#include "kestra/options/options_views.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/bitmaps.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

// ---- Preferences ------------------------------------------------------------------------

PreferencesView::PreferencesView(CPreferencesDialog& logic, QWidget* parent)
    : DialogView(logic, parent), prefs_(logic) {
    setObjectName(qt::controlName(CPreferencesDialog::kDialogId));
    setWindowTitle(QStringLiteral("Kestra Preferences"));
    const views::DialogUnits du(*this);

    qt::plainLabel(this, QStringLiteral("Screen Update Timer: (seconds between updates)"),
                   du.rect(7, 7, 190, 10));
    seconds_ = new QLineEdit(this);
    seconds_->setObjectName(qt::controlName(CPreferencesDialog::kSecondsEdit));
    seconds_->setGeometry(du.rect(7, 20, 24, 12));
    qt::plainLabel(this, QStringLiteral("Faster"), du.rect(38, 21, 26, 10));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(qt::controlName(CPreferencesDialog::kSecondsSlider));
    // The slider spans kShortest to kLongest seconds and mirrors the seconds edit.
    slider_->setRange(CPreferencesDialog::kShortest, CPreferencesDialog::kLongest);
    slider_->setGeometry(du.rect(64, 19, 100, 14));
    qt::plainLabel(this, QStringLiteral("Slower"), du.rect(168, 21, 28, 10));

    displaySeconds_ = new QCheckBox(QStringLiteral("Display Seconds on Clock"), this);
    displaySeconds_->setObjectName(qt::controlName(CPreferencesDialog::kDisplaySeconds));
    displaySeconds_->setGeometry(du.rect(7, 40, 150, 10));

    auto* units = new QGroupBox(QStringLiteral("Signal Strength Display Units:"), this);
    units->setGeometry(du.rect(7, 56, 190, 30));
    percent_ = new QRadioButton(QStringLiteral("Percent"), units);
    percent_->setObjectName(qt::controlName(CPreferencesDialog::kPercent));
    percent_->setGeometry(du.rect(10, 12, 60, 12));
    dbm_ = new QRadioButton(QStringLiteral("dBm"), units);
    dbm_->setObjectName(qt::controlName(CPreferencesDialog::kDbm));
    dbm_->setGeometry(du.rect(90, 12, 60, 12));

    auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, du.rect(204, 7, 50, 14));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    bindCommand(qt::pushButton(this, "Cancel", desktop::kIdCancel, du.rect(204, 24, 50, 14)),
                desktop::kIdCancel);
    bindCommand(
        qt::pushButton(this, "&Defaults", CPreferencesDialog::kDefaults, du.rect(204, 41, 50, 14)),
        CPreferencesDialog::kDefaults);
    bindCommand(qt::pushButton(this, "&Help", CPreferencesDialog::kHelp, du.rect(204, 72, 50, 14)),
                CPreferencesDialog::kHelp);
    setFixedSize(du.size(261, 93));

    // textEdited fires only on typing. The sync() that follows moves the slider, and since
    // unchanged edit text is not rewritten, the cursor stays where it is.
    connect(seconds_, &QLineEdit::textEdited, this, [this](const QString& t) {
        prefs_.setSecondsText(qt::fromQString(t));
        sync();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        prefs_.setSliderSeconds(value);
        sync();
    });
    connect(displaySeconds_, &QCheckBox::toggled, this,
            [this](bool on) { prefs_.setDisplaySeconds(on); });
    // Only dBm is connected: the two radios share a group box and are exclusive, so its toggled
    // signal also covers switching to Percent.
    connect(dbm_, &QRadioButton::toggled, this, [this](bool on) {
        prefs_.setDbm(on);
        sync();
    });
}

void PreferencesView::sync() {
    // The blockers keep setText, setValue and setChecked from firing the handlers above, and they
    // release when sync() returns.
    const QSignalBlocker a(seconds_), b(slider_), c(displaySeconds_), d(percent_), e(dbm_);
    const QString text = qt::toQString(prefs_.secondsText());
    if (seconds_->text() != text) {
        seconds_->setText(text);
    }
    slider_->setValue(prefs_.sliderSeconds());
    displaySeconds_->setChecked(prefs_.displaySeconds());
    // The behaviour can disable dbm_, while percent_ always stays enabled.
    dbm_->setEnabled(prefs_.dbmEnabled());
    dbm_->setChecked(prefs_.dbm());
    percent_->setChecked(!prefs_.dbm());
    // A focus request focuses the seconds edit and selects its text.
    if (prefs_.takeFocusRequest()) {
        seconds_->setFocus();
        seconds_->selectAll();
    }
}

// ---- About ------------------------------------------------------------------------------

AboutView::AboutView(CAboutDialog& logic, QWidget* parent)
    : DialogView(logic, parent), about_(logic) {
    setObjectName(qt::controlName(CAboutDialog::kDialogId));
    const views::DialogUnits du(*this);
    // The width is 200 dialog units, but never less than 220 pixels.
    const int width = std::max(du.x(200), 220);
    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));
    // The text starts 100 pixels plus 4 units down, below the logo that sync() positions.
    const int top = 100 + du.y(4);
    qt::plainLabel(this, qt::toQString(CAboutDialog::kProductLine), QRect(0, top, width, du.y(10)),
                   Qt::AlignCenter);
    version_ =
        qt::plainLabel(this, QString(), QRect(0, top + du.y(12), width, du.y(10)), Qt::AlignCenter);
    version_->setObjectName(QStringLiteral("version"));
    qt::plainLabel(this, qt::toQString(CAboutDialog::kNotice),
                   QRect(0, top + du.y(24), width, du.y(10)), Qt::AlignCenter);
    // OK is centred horizontally; for example, a width of 300 and a 75-pixel button give x 112.
    auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk,
                              QRect((width - du.x(50)) / 2, top + du.y(40), du.x(50), du.y(14)));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    setFixedSize(width, top + du.y(60));
}

// The version label and logo are refreshed on each sync. The bitmap is reloaded from logoFile at
// logoSize and placed by the edition helpers, using this widget's width.
void AboutView::sync() {
    qt::setPlainText(version_, about_.versionLine());
    const edition::Size size = about_.logoSize();
    const QImage image = qt::loadBitmapFile(about_.logoFile(), QSize(size.width, size.height));
    logo_->setPixmap(QPixmap::fromImage(image));
    logo_->setGeometry(edition::smallLogoLeft(this->width(), size), edition::smallLogoTop(size),
                       size.width, size.height);
}

// Each factory downcasts to the dialog type registered under its id.
void registerOptionsViews(qt::QtDesktop& desktop) {
    desktop.registerView(CPreferencesDialog::kDialogId, [](desktop::Dialog& logic,
                                                           QWidget* parent) {
        return std::make_unique<PreferencesView>(static_cast<CPreferencesDialog&>(logic), parent);
    });
    desktop.registerView(CAboutDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<AboutView>(static_cast<CAboutDialog&>(logic), parent);
    });
}

}  // namespace corvex::kestra
