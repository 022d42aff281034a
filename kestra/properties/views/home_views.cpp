/*
 * Builds the Qt views of the home networking page and the superuser parameter page, and defines
 * pageControlName, which the enterprise views also use to name their controls. As in those views,
 * each constructor lays out controls in dialog units and connects user signals to page setters.
 * sync copies the page back into the widgets under signal blockers and then honours the page's
 * focus request. These views derive from DialogView directly and set their own window title. The
 * home rate buttons sit in a QButtonGroup keyed by the page's rate ids.
 */
#include "kestra/properties/views/home_views.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cctype>

#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

using Home = CRM7300HomeNetworkParameters;
using Superuser = CRM7300SuperuserParameters;

// Unlike the enterprise helper, this one always applies maxLength.
QLineEdit* edit(QWidget* parent, int page, const char* caption, int maxLength, const QRect& where) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(pageControlName(page, caption));
    e->setMaxLength(maxLength);
    e->setGeometry(where);
    return e;
}

// Leaves the edit untouched when its text already matches, keeping the cursor of a field being
// typed in; callers block signals themselves.
void setTextIfDifferent(QLineEdit* e, const std::string& text) {
    const QString q = qt::toQString(text);
    if (e->text() != q) {
        e->setText(q);
    }
}

// The rate buttons in their order, with the page's choice each stands for.
struct RateButton {
    const char* caption;
    Home::Rate rate;
    // id is the QButtonGroup id: idClicked reports it, and sync uses it to find the button.
    int id;
};
// The array order is the top-to-bottom order of the buttons.
constexpr RateButton kRateButtons[] = {
    {"Auto (Recommended)", Home::Rate::Auto, Home::kRateAuto},
    {"1 Mbps Only", Home::Rate::M1, Home::kRate1},
    {"2 Mbps Only", Home::Rate::M2, Home::kRate2},
    {"5.5 Mbps Only", Home::Rate::M5_5, Home::kRate5_5},
    {"11 Mbps Only", Home::Rate::M11, Home::kRate11},
};

}  // namespace

// Builds "<page>.<Words>" from a caption. Letters and digits outside parentheses are kept, the
// first of each space-separated word is upper-cased, and everything else is dropped. So "5.5 Mbps
// Only" gives "55MbpsOnly", "&No Base Station" gives "NoBaseStation", and "Diversity (&Both)"
// gives "Diversity".
QString pageControlName(int page, std::string_view caption) {
    std::string name;
    bool wordStart = true;
    int depth = 0;
    for (const char c : caption) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray closing parenthesis is ignored instead of driving depth negative, which
            // would hide the rest of the caption.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name.push_back(
                wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
            wordStart = false;
        } else if (c == ' ') {
            wordStart = true;
        }
    }
    return QString::number(page) + '.' + QString::fromLatin1(name.c_str());
}

// ---- Home Networking ------------------------------------------------------------------

HomePageView::HomePageView(Home& page, QWidget* parent) : DialogView(page, parent), page_(page) {
    setObjectName(qt::controlName(Home::kPageId));
    setWindowTitle(QStringLiteral("Home Networking"));
    const views::DialogUnits du(*this);
    constexpr int kPage = Home::kPageId;

    qt::plainLabel(this, "Home Computer Name:", du.rect(7, 9, 100, 10));
    computerName_ =
        edit(this, kPage, "Home Computer Name:", Home::kMaxComputerName, du.rect(110, 7, 126, 12));
    qt::plainLabel(this, "Home Radio Network Name:", du.rect(7, 25, 100, 10));
    networkName_ = edit(this, kPage, "Home Radio Network Name:", Home::kMaxNetworkName,
                        du.rect(110, 23, 126, 12));
    qt::plainLabel(this, "Home Encryption Key:", du.rect(7, 41, 100, 10));
    key_ = edit(this, kPage, "Home Encryption Key:", Home::kKeyLength, du.rect(110, 39, 70, 12));
    // Password echo hides the key while it is typed; sync still writes keyText into the edit.
    key_->setEchoMode(QLineEdit::Password);

    auto* type = new QGroupBox(QStringLiteral("Network Type"), this);
    type->setGeometry(du.rect(7, 58, 110, 44));
    noBaseStation_ = new QRadioButton(QStringLiteral("&No Base Station"), type);
    noBaseStation_->setObjectName(pageControlName(kPage, "&No Base Station"));
    noBaseStation_->setGeometry(du.rect(8, 12, 96, 12));
    baseStation_ = new QRadioButton(QStringLiteral("&Base Station"), type);
    baseStation_->setObjectName(pageControlName(kPage, "&Base Station"));
    baseStation_->setGeometry(du.rect(8, 27, 96, 12));

    channelLabel_ = qt::plainLabel(this, "Home Channel:", du.rect(7, 110, 60, 10));
    channel_ = new QComboBox(this);
    channel_->setObjectName(pageControlName(kPage, "Home Channel:"));
    channel_->setGeometry(du.rect(7, 121, 110, 14));

    auto* rateBox = new QGroupBox(QStringLiteral("Data Rate"), this);
    rateBox->setGeometry(du.rect(126, 58, 110, 82));
    // The button group holds the rate buttons under their table ids and makes them exclusive; sync
    // relies on it to find each button.
    rates_ = new QButtonGroup(this);
    int top = 12;
    for (const RateButton& r : kRateButtons) {
        auto* b = new QRadioButton(QString::fromLatin1(r.caption), rateBox);
        b->setObjectName(pageControlName(kPage, r.caption));
        b->setGeometry(du.rect(8, top, 96, 12));
        rates_->addButton(b, r.id);
        // Buttons stack 14 units apart, at y 12, 26, 40, 54 and 68.
        top += 14;
    }

    auto* load = new QPushButton(QStringLiteral("Load From Floppy Drive"), this);
    load->setObjectName(pageControlName(kPage, "Load From Floppy Drive"));
    load->setGeometry(du.rect(7, 148, 110, 14));
    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults->setObjectName(pageControlName(kPage, "&Defaults"));
    defaults->setGeometry(du.rect(186, 148, 50, 14));
    setFixedSize(du.size(244, 170));

    // Load and Defaults share one handler that passes its command id to the page and shows the
    // page again.
    for (const auto& [button, id] : {std::pair{load, Home::kLoad}, {defaults, Home::kDefaults}}) {
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            page_.onCommand(id);
            sync();
        });
    }
    // The text edits only store their text and do not call sync.
    connect(computerName_, &QLineEdit::textEdited, this,
            [this](const QString& t) { page_.setComputerName(qt::fromQString(t)); });
    connect(networkName_, &QLineEdit::textEdited, this,
            [this](const QString& t) { page_.setNetworkName(qt::fromQString(t)); });
    connect(key_, &QLineEdit::textEdited, this,
            [this](const QString& t) { page_.setKeyText(qt::fromQString(t)); });
    // Only baseStation_ is connected. Its toggled signal also fires when No Base Station is
    // clicked, because the two auto-exclusive buttons share the group box, and it then sends
    // false.
    connect(baseStation_, &QRadioButton::toggled, this, [this](bool on) {
        page_.setBaseStation(on);
        sync();
    });
    // currentIndexChanged also fires for programmatic changes, but sync blocks the combo, so only
    // user changes arrive; -1 is passed on as no channel.
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        page_.selectChannel(
            index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
    });
    // An id that matches no table entry changes no rate but still calls sync.
    connect(rates_, &QButtonGroup::idClicked, this, [this](int id) {
        for (const RateButton& r : kRateButtons) {
            if (r.id == id) {
                page_.setRate(r.rate);
            }
        }
        sync();
    });
}

void HomePageView::sync() {
    // Every signal is blocked for the whole sync, so setChecked, clear, addItem and
    // setCurrentIndex never call back into the page.
    const QSignalBlocker a(computerName_), b(networkName_), c(key_), d(noBaseStation_),
        e(baseStation_), f(channel_), g(rates_);
    setTextIfDifferent(computerName_, page_.computerName());
    setTextIfDifferent(networkName_, page_.networkName());
    setTextIfDifferent(key_, page_.keyText());
    baseStation_->setChecked(page_.baseStation());
    noBaseStation_->setChecked(!page_.baseStation());

    if (channel_->count() != static_cast<int>(page_.channels().size())) {
        channel_->clear();
        for (const ChannelEntry& entry : page_.channels()) {
            channel_->addItem(qt::toQString(entry.text));
        }
    }
    // -1 leaves no current item when the page has no channel index.
    channel_->setCurrentIndex(page_.channelIndex() ? static_cast<int>(*page_.channelIndex()) : -1);
    // The combo and its label are hidden together, and the combo disabled, when the page says the
    // channel does not apply.
    channel_->setVisible(page_.channelShown());
    channel_->setEnabled(page_.channelShown());
    channelLabel_->setVisible(page_.channelShown());

    // No button is checked when the page has no rate chosen.
    rates_->setExclusive(false);
    for (const RateButton& r : kRateButtons) {
        QAbstractButton* button = rates_->button(r.id);
        button->setChecked(page_.rate() == r.rate);
        // Auto always stays enabled; the four fixed rates follow fixedRatesEnabled.
        button->setEnabled(r.rate == Home::Rate::Auto || page_.fixedRatesEnabled());
    }
    // Exclusivity returns after the buttons are set, so a user click again unchecks the others.
    rates_->setExclusive(true);

    // Only a request for the key field moves the focus; the request is taken either way.
    if (page_.takeFocusRequest() == Home::kKey) {
        key_->setFocus();
        key_->selectAll();
    }
}

// ---- Corvex Only Parameters -----------------------------------------------------------

SuperuserPageView::SuperuserPageView(Superuser& page, QWidget* parent)
    : DialogView(page, parent), page_(page) {
    setObjectName(qt::controlName(Superuser::kPageId));
    setWindowTitle(QStringLiteral("Corvex Only Parameters"));
    const views::DialogUnits du(*this);
    constexpr std::size_t kLeftColumn = 16;
    for (std::size_t i = 0; i < Superuser::kFieldCount; ++i) {
        const auto& info = Superuser::fields()[i];
        // The first 16 fields fill the left column and the rest the right; for example, i of 17
        // lands in column 1, row 1, at x 137 and y 20.
        const int column = i < kLeftColumn ? 0 : 1;
        const int row = static_cast<int>(i < kLeftColumn ? i : i - kLeftColumn);
        const int left = 7 + column * 130;
        const int top = 7 + row * 13;
        const std::string caption(info.label);
        qt::plainLabel(this, caption.c_str(), du.rect(left, top + 2, 86, 10));
        // Each edit takes at most 5 characters and is named after its field label.
        edits_[i] =
            edit(this, Superuser::kPageId, caption.c_str(), 5, du.rect(left + 88, top, 34, 11));
        connect(edits_[i], &QLineEdit::textEdited, this,
                [this, i](const QString& t) { page_.setText(i, qt::fromQString(t)); });
    }
    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults->setObjectName(pageControlName(Superuser::kPageId, "&Defaults"));
    // This places the button at x 209 and y 204, below the fifteenth row of the right column.
    defaults->setGeometry(du.rect(137 + 88 - 16, 7 + 15 * 13 + 2, 50, 14));
    connect(defaults, &QPushButton::clicked, this, [this] {
        page_.onCommand(Superuser::kDefaults);
        sync();
    });
    // The height is 7 + 208 + 6 = 221 units, room for 16 rows of 13 units.
    setFixedSize(du.size(266, 7 + 16 * 13 + 6));
}

void SuperuserPageView::sync() {
    for (std::size_t i = 0; i < Superuser::kFieldCount; ++i) {
        const QSignalBlocker block(edits_[i]);
        setTextIfDifferent(edits_[i], page_.text(i));
    }
    const int focus = page_.takeFocusRequest();
    // Only ids inside the field range move the focus; for example, kFirstField + 3 focuses
    // edits_[3].
    if (focus >= Superuser::kFirstField &&
        focus < Superuser::kFirstField + static_cast<int>(Superuser::kFieldCount)) {
        QLineEdit* e = edits_[static_cast<std::size_t>(focus - Superuser::kFirstField)];
        e->setFocus();
        e->selectAll();
    }
}

// Each factory casts the generic dialog to the page type registered under that id.
void registerHomePageViews(qt::QtDesktop& desktop) {
    desktop.registerView(Home::kPageId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<HomePageView>(static_cast<Home&>(logic), parent);
    });
    desktop.registerView(Superuser::kPageId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<SuperuserPageView>(static_cast<Superuser&>(logic), parent);
    });
}

}  // namespace corvex::kestra
