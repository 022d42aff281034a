/*
 * Builds the Qt widgets for four property pages and keeps them in step with their page objects.
 * Each constructor lays out controls in dialog units, names them with pageControlName, registers
 * focus targets, and connects each control's user signal to a lambda. That lambda hands the value
 * to the page and usually calls sync. Each sync reads the page back into the widgets with signals
 * blocked, so showing a value never re-enters a page setter. It ends with takeFocus, so a focus
 * request from the page is honoured once the texts are current. registerEnterprisePageViews maps
 * page ids to factories that build these views.
 */
#include "kestra/properties/views/enterprise_page_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include "kestra/properties/views/home_views.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Creates a named line edit; a maxLength of zero or less leaves Qt's default limit in place.
QLineEdit* edit(QWidget* parent, int page, const char* name, int maxLength, const QRect& where) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(pageControlName(page, name));
    if (maxLength > 0) {
        e->setMaxLength(maxLength);
    }
    e->setGeometry(where);
    return e;
}

QRadioButton* radio(QWidget* parent, int page, const char* name, const char* caption,
                    const QRect& where) {
    auto* b = new QRadioButton(QString::fromLatin1(caption), parent);
    b->setObjectName(pageControlName(page, name));
    b->setGeometry(where);
    return b;
}

QCheckBox* check(QWidget* parent, int page, const char* name, const char* caption,
                 const QRect& where) {
    auto* b = new QCheckBox(QString::fromLatin1(caption), parent);
    b->setObjectName(pageControlName(page, name));
    b->setGeometry(where);
    return b;
}

// Unlike the other helpers, the group box gets no object name; only the controls inside it are
// named.
QGroupBox* group(QWidget* parent, const char* caption, const QRect& where) {
    auto* g = new QGroupBox(QString::fromLatin1(caption), parent);
    g->setGeometry(where);
    return g;
}

// Shows which button of a group is chosen; none when `chosen` is outside.
void showChoice(const std::vector<QRadioButton*>& buttons, std::optional<std::size_t> chosen) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Blocking signals keeps setChecked from emitting toggled while the page is being shown.
        const QSignalBlocker block(buttons[i]);
        // A button group that shows no choice has to let go of exclusivity.
        buttons[i]->setAutoExclusive(false);
        // An empty optional never equals i, so nullopt leaves every button unchecked; chosen 2
        // with three buttons checks only buttons[2].
        buttons[i]->setChecked(chosen == i);
        // Exclusivity is restored for each button so that a later user click again unchecks the
        // others.
        buttons[i]->setAutoExclusive(true);
    }
}

// Writes only when the text differs, so a sync run while the user types leaves an unchanged edit's
// cursor and selection in place.
void showText(QLineEdit* e, const std::string& value) {
    const QString t = qt::toQString(value);
    if (e->text() != t) {
        const QSignalBlocker block(e);
        e->setText(t);
    }
}

// textEdited is emitted by Qt only for user edits, so setText during sync never reaches the
// setter; the context object ends the connection when the view is destroyed.
void onText(QLineEdit* e, QObject* context, std::function<void(std::string)> set) {
    QObject::connect(e, &QLineEdit::textEdited, context,
                     [set = std::move(set)](const QString& t) { set(qt::fromQString(t)); });
}

// The bool passed to set is the button's checked state after the click; the radio button handlers
// ignore it.
void onClick(QAbstractButton* b, QObject* context, std::function<void(bool)> set) {
    QObject::connect(b, &QAbstractButton::clicked, context, std::move(set));
}

}  // namespace

// ---- What every page view does ------------------------------------------------------------

EnterprisePageView::EnterprisePageView(desktop::PropertyPage& page, QWidget* parent)
    : DialogView(page, parent), page_(page) {
    // A page lives inside the sheet's tab, never in a window of its own.
    setWindowFlags(Qt::Widget);
    // The view is named by the page's dialog id, while its controls carry pageControlName names
    // prefixed with the page id.
    setObjectName(QString::number(page.dialogId()));
    // Disabled choices in the grey of the host's disabled text, readable on
    // the dialogs' grey.
    QPalette colours = palette();
    // Only the Disabled colour group is changed, so enabled controls keep the inherited palette.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        colours.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    }
    setPalette(colours);
}

void EnterprisePageView::takeFocus() {
    // The request is taken on every sync; an id that no control registered through focusTarget is
    // dropped without effect.
    const int id = page_.takeFocusRequest();
    const auto it = targets_.find(id);
    if (it == targets_.end()) {
        return;
    }
    it->second->setFocus();
    // Selecting all of an edit's text lets typing replace the whole value.
    if (auto* e = qobject_cast<QLineEdit*>(it->second)) {
        e->selectAll();
    }
}

// field is captured by reference in both lambdas, so it must outlive this view; every call passes
// a field obtained from the view's page.
SliderControls EnterprisePageView::sliderPair(int page, const char* name, int editId,
                                              SliderField& field, const QRect& editAt,
                                              const QRect& sliderAt) {
    SliderControls c;
    // Five characters is the edit limit for every slider value on these pages.
    c.edit = edit(this, page, name, 5, editAt);
    c.slider = new QSlider(Qt::Horizontal, this);
    c.slider->setObjectName(pageControlName(page, name) + QStringLiteral("Slider"));
    // The slider's range comes from the field's own minimum and maximum.
    c.slider->setRange(field.sliderMin(), field.sliderMax());
    c.slider->setGeometry(sliderAt);
    focusTarget(editId, c.edit);
    // Typing goes through field.setText and then sync, which moves the slider to the field's new
    // position and rewrites the edit only if its text changed.
    onText(c.edit, this, [this, &field](std::string t) {
        field.setText(std::move(t));
        sync();
    });
    // valueChanged also fires for programmatic setValue; showSlider blocks the slider, so only
    // user moves arrive here.
    connect(c.slider, &QSlider::valueChanged, this, [this, &field](int value) {
        field.setSlider(value);
        sync();
    });
    return c;
}

void EnterprisePageView::showSlider(const SliderControls& c, const SliderField& field) {
    showText(c.edit, field.text());
    // Without the blocker, setValue would emit valueChanged, calling setSlider and sync again.
    const QSignalBlocker block(c.slider);
    c.slider->setValue(field.slider());
}

// ---- System Parameters ---------------------------------------------------------------------

SystemPageView::SystemPageView(CRM7300SystemParameters& page, QWidget* parent)
    : EnterprisePageView(page, parent), page_(page) {
    using P = CRM7300SystemParameters;
    constexpr int id = P::kPageId;
    // All geometry below is given in dialog units through du.rect and du.size rather than in
    // pixels.
    const views::DialogUnits du(*this);

    qt::plainLabel(this, "Client Name:", du.rect(7, 9, 58, 10));
    clientName_ = edit(this, id, "ClientName", P::kClientNameLength, du.rect(68, 7, 100, 12));
    focusTarget(P::kClientName, clientName_);
    // The client name and SSID edits only pass their text to the page and do not call sync; the
    // page's reaction appears at the next sync.
    onText(clientName_, this, [this](std::string t) { page_.setClientName(std::move(t)); });
    static constexpr const char* kSsidNames[] = {"SSID1", "SSID2", "SSID3"};
    static constexpr const char* kSsidCaptions[] = {"SSID1:", "SSID2:", "SSID3:"};
    for (std::size_t i = 0; i < ssids_.size(); ++i) {
        // SSID rows stack 16 units apart, with y of 27, 43 and 59 for i of 0, 1 and 2; the label
        // sits 2 units lower to line up with the edit text.
        const int y = 27 + 16 * static_cast<int>(i);
        qt::plainLabel(this, kSsidCaptions[i], du.rect(7, y + 2, 58, 10));
        ssids_[i] = edit(this, id, kSsidNames[i], P::kSsidLength, du.rect(68, y, 180, 12));
        // The focus ids of the three SSID edits are consecutive from kSsid1.
        focusTarget(P::kSsid1 + static_cast<int>(i), ssids_[i]);
        onText(ssids_[i], this, [this, i](std::string t) { page_.setSsid(i, std::move(t)); });
    }

    auto* power = group(this, "Power Save Mode:", du.rect(7, 78, 140, 52));
    powerSave_ = {
        radio(power, id, "CAM", "&CAM (Constantly Awake Mode)", du.rect(8, 12, 128, 11)),
        radio(power, id, "MaxPSP", "&Max PSP (Max Power Savings)", du.rect(8, 24, 128, 11)),
        radio(power, id, "FastPSP", "&Fast PSP (Power Save Mode)", du.rect(8, 36, 128, 11)),
    };
    for (std::size_t i = 0; i < powerSave_.size(); ++i) {
        onClick(powerSave_[i], this, [this, i](bool) {
            // The button index is the mode value sent: CAM gives 0, Max PSP 1 and Fast PSP 2.
            page_.setPowerSaveMode(static_cast<std::uint16_t>(i));
            sync();
        });
    }

    auto* network = group(this, "Network Type:", du.rect(153, 78, 95, 52));
    networkType_ = {
        radio(network, id, "AdHoc", "&Ad Hoc", du.rect(8, 12, 80, 11)),
        radio(network, id, "Infrastructure", "&Infrastructure", du.rect(8, 24, 80, 11)),
    };
    for (std::size_t i = 0; i < networkType_.size(); ++i) {
        onClick(networkType_[i], this, [this, i](bool) {
            // Index 1 is Infrastructure, so clicking Ad Hoc sends false.
            page_.setInfrastructure(i == 1);
            sync();
        });
    }

    auto* profile = group(this, "Current Profile:", du.rect(7, 136, 241, 40));
    profile_ = {
        radio(profile, id, "UseEnterpriseConfiguration", "Use Enterprise Configuration",
              du.rect(8, 12, 180, 11)),
        radio(profile, id, "UseHomeNetworkConfiguration", "Use Home Network Configuration",
              du.rect(8, 24, 180, 11)),
    };
    for (std::size_t i = 0; i < profile_.size(); ++i) {
        onClick(profile_[i], this, [this, i](bool) {
            // Index 0 chooses the enterprise configuration and 1 the home network configuration,
            // following the order in profile_.
            page_.setProfileChoice(static_cast<int>(i));
            sync();
        });
    }

    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults->setObjectName(pageControlName(id, "Defaults"));
    defaults->setGeometry(du.rect(198, 6, 50, 14));
    connect(defaults, &QPushButton::clicked, this, [this] {
        // After the page restores its defaults, sync repaints every control from the new values.
        page_.onCommand(ModelPage::kDefaults);
        sync();
    });
    setFixedSize(du.size(256, 184));
}

void SystemPageView::sync() {
    showText(clientName_, page_.clientName());
    for (std::size_t i = 0; i < ssids_.size(); ++i) {
        showText(ssids_[i], page_.ssid(i));
    }
    const auto mode = page_.powerSaveMode();
    // When the page has no power save mode it returns an empty optional, and all three buttons are
    // shown unchecked.
    showChoice(powerSave_, mode ? std::optional<std::size_t>(*mode) : std::nullopt);
    const auto type = page_.networkType();
    // networkType is an optional bool: true shows button 1 (Infrastructure), false button 0, and
    // empty neither.
    showChoice(networkType_, type ? std::optional<std::size_t>(*type ? 1 : 0) : std::nullopt);
    // A value outside 0 and 1 leaves both buttons unchecked, because showChoice compares it to
    // each index.
    showChoice(profile_, static_cast<std::size_t>(page_.profileChoice()));
    // takeFocus comes last so that selectAll covers the text sync just wrote.
    takeFocus();
}

// ---- RF Network ------------------------------------------------------------------------------

RfPageView::RfPageView(CRM7300RFNetworkParameters& page, QWidget* parent)
    : EnterprisePageView(page, parent), page_(page) {
    using P = CRM7300RFNetworkParameters;
    constexpr int id = P::kPageId;
    const views::DialogUnits du(*this);

    auto* rates = group(this, "Transmit Rate:", du.rect(7, 4, 100, 72));
    static constexpr const char* kRateNames[] = {"AutoRateSelection", "1MbpsOnly", "2MbpsOnly",
                                                 "55MbpsOnly", "11MbpsOnly"};
    static constexpr const char* kRateCaptions[] = {"Auto Rate Selection", "1 Mbps Only",
                                                    "2 Mbps Only", "5.5 Mbps Only", "11 Mbps Only"};
    // The five buttons stack 11 units apart from y 12. Because i is cast straight to RateChoice,
    // kRateNames and kRateCaptions must follow that enum's order.
    for (std::size_t i = 0; i < 5; ++i) {
        rates_.push_back(radio(rates, id, kRateNames[i], kRateCaptions[i],
                               du.rect(8, 12 + 11 * static_cast<int>(i), 88, 10)));
        onClick(rates_.back(), this, [this, i](bool) {
            page_.setRate(static_cast<RateChoice>(i));
            sync();
        });
    }

    auto* authentication = group(this, "Authentication:", du.rect(112, 4, 82, 36));
    open_ = radio(authentication, id, "Open", "Open", du.rect(6, 12, 74, 10));
    shared_ = radio(authentication, id, "SharedKey", "Shared Key", du.rect(6, 23, 74, 10));
    // Open and Shared Key write one bool; sync decides whether Shared Key can be chosen by
    // enabling or disabling it.
    onClick(open_, this, [this](bool) {
        page_.setSharedKey(false);
        sync();
    });
    onClick(shared_, this, [this](bool) {
        page_.setSharedKey(true);
        sync();
    });

    auto* mod = group(this, "Modulation:", du.rect(112, 42, 82, 36));
    cck_ = radio(mod, id, "CCKModulation", "CCK Modulation", du.rect(6, 12, 74, 10));
    mok_ = radio(mod, id, "MOKModulation", "MOK Modulation", du.rect(6, 23, 74, 10));
    onClick(cck_, this, [this](bool) {
        page_.setModulation(modulation::kCck);
        sync();
    });
    onClick(mok_, this, [this](bool) {
        page_.setModulation(modulation::kMok);
        sync();
    });

    shortHeaders_ = check(this, id, "UseShortRadioHeaders", "Use Short Radio Headers",
                          du.rect(7, 150, 190, 10));
    onClick(shortHeaders_, this, [this](bool on) {
        page_.setShortHeaders(on);
        sync();
    });

    qt::plainLabel(this, "Channel:", du.rect(7, 82, 40, 10));
    channel_ = new QComboBox(this);
    channel_->setObjectName(pageControlName(id, "Channel"));
    channel_->setGeometry(du.rect(68, 80, 80, 13));
    focusTarget(P::kChannel, channel_);
    // activated fires only on a user choice, not on setCurrentIndex in sync; the index is a
    // position in page_.channels().
    connect(channel_, &QComboBox::activated, this, [this](int index) {
        page_.setChannelIndex(static_cast<std::size_t>(index));
        sync();
    });
    qt::plainLabel(this, "Transmit Power:", du.rect(7, 99, 60, 10));
    power_ = new QComboBox(this);
    power_->setObjectName(pageControlName(id, "TransmitPower"));
    power_->setGeometry(du.rect(68, 97, 50, 13));
    focusTarget(P::kTransmitPower, power_);
    // The index is a position in page_.powers(), the list sync fills the combo from.
    connect(power_, &QComboBox::activated, this, [this](int index) {
        page_.setPowerIndex(static_cast<std::size_t>(index));
        sync();
    });

    qt::plainLabel(this, "Data Retries", du.rect(7, 118, 70, 10));
    // Each sliderPair registers its edit under the page's focus id, so takeFocus can send the user
    // back to that value.
    retries_ = sliderPair(id, "DataRetries", P::kDataRetries, page_.dataRetries(),
                          du.rect(80, 116, 28, 12), du.rect(113, 115, 135, 14));
    qt::plainLabel(this, "Fragment Threshold", du.rect(7, 134, 70, 10));
    fragment_ =
        sliderPair(id, "FragmentThreshold", P::kFragmentThreshold, page_.fragmentThreshold(),
                   du.rect(80, 132, 28, 12), du.rect(113, 131, 135, 14));

    // The caption constant is only the starting text; sync replaces it with page_.wepCaption()
    // every time.
    wep_ = check(this, id, "EnableWEP", P::kWepCaption, du.rect(7, 162, 190, 10));
    onClick(wep_, this, [this](bool on) {
        page_.setWep(on);
        sync();
    });
    mixedCells_ = check(this, id, "AllowAssociationToMixedCells",
                        "Allow Association To Mixed Cells", du.rect(7, 174, 190, 10));
    onClick(mixedCells_, this, [this](bool on) {
        page_.setMixedCells(on);
        sync();
    });
    // keyState_ starts empty and is filled by sync from keyStateText.
    keyState_ = qt::plainLabel(this, "", du.rect(7, 188, 190, 10));
    keyState_->setObjectName(pageControlName(id, "WEPKeyState"));

    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults->setObjectName(pageControlName(id, "Defaults"));
    defaults->setGeometry(du.rect(198, 6, 50, 14));
    connect(defaults, &QPushButton::clicked, this, [this] {
        page_.onCommand(ModelPage::kDefaults);
        sync();
    });
    setFixedSize(du.size(256, 202));
}

void RfPageView::sync() {
    const auto rate = page_.rate();
    showChoice(rates_,
               rate ? std::optional<std::size_t>(static_cast<std::size_t>(*rate)) : std::nullopt);
    const auto shared = page_.sharedKey();
    // sharedKey is an optional bool: true shows Shared Key, false Open, and empty neither.
    showChoice({open_, shared_},
               shared ? std::optional<std::size_t>(*shared ? 1 : 0) : std::nullopt);
    // Only Shared Key is disabled here; Open always stays selectable.
    shared_->setEnabled(page_.sharedKeyEnabled());
    const auto mod = page_.modulation();
    showChoice({cck_, mok_},
               mod ? std::optional<std::size_t>(*mod == modulation::kCck ? 0 : 1) : std::nullopt);
    cck_->setEnabled(page_.cckEnabled());
    mok_->setEnabled(page_.mokEnabled());
    {
        // These blockers cover the check box and combo updates in this scope, so setChecked,
        // clear, addItem and setCurrentIndex emit nothing while values are shown.
        const QSignalBlocker a(shortHeaders_), b(wep_), c(mixedCells_), d(channel_), e(power_);
        shortHeaders_->setChecked(page_.shortHeaders());
        shortHeaders_->setEnabled(page_.shortHeadersEnabled());
        // The list is rebuilt only when its length differs from the page's; a list of equal length
        // keeps its existing item texts.
        if (channel_->count() != static_cast<int>(page_.channels().size())) {
            channel_->clear();
            for (const ChannelEntry& entry : page_.channels()) {
                channel_->addItem(qt::toQString(entry.text));
            }
        }
        // -1 leaves the combo with no current item when the page has no channel index.
        channel_->setCurrentIndex(page_.channelIndex() ? static_cast<int>(*page_.channelIndex())
                                                       : -1);
        if (power_->count() != static_cast<int>(page_.powers().size())) {
            power_->clear();
            for (const std::uint16_t mw : page_.powers()) {
                // Each item shows powerText of the page's value, in the same order as the indices
                // setPowerIndex receives.
                power_->addItem(qt::toQString(powerText(mw)));
            }
        }
        power_->setCurrentIndex(page_.powerIndex() ? static_cast<int>(*page_.powerIndex()) : -1);
        wep_->setText(qt::toQString(page_.wepCaption()));
        wep_->setChecked(page_.wep());
        wep_->setEnabled(page_.wepEnabled());
        mixedCells_->setChecked(page_.mixedCells());
        mixedCells_->setEnabled(page_.mixedCellsEnabled());
    }
    // The sliders are shown after the blocked scope because showSlider blocks its own slider.
    showSlider(retries_, page_.dataRetries());
    showSlider(fragment_, page_.fragmentThreshold());
    qt::setPlainText(keyState_, page_.keyStateText());
    takeFocus();
}

// ---- Advanced pages -----------------------------------------------------------------------

AdvancedPageView::AdvancedPageView(CRM7300AdvancedParameters& page, int id, QWidget* parent)
    : EnterprisePageView(page, parent), page_(page) {
    using P = CRM7300AdvancedParameters;
    const views::DialogUnits du(*this);

    // Describes one antenna group: its caption, its object-name prefix, the vector that receives
    // its buttons, its x position, and whether clicks set the receive or the transmit antenna.
    struct Antenna {
        const char* group;
        const char* prefix;
        std::vector<QRadioButton*>* buttons;
        int left;
        bool receive;
    };
    static constexpr const char* kNames[] = {"Diversity", "RightAntennaOnly", "LeftAntennaOnly"};
    static constexpr const char* kCaptions[] = {"Diversity (&Both)", "&Right Antenna Only",
                                                "&Left Antenna Only"};
    static constexpr std::uint8_t kChoices[] = {antenna::kDiversity, antenna::kRightOnly,
                                                antenna::kLeftOnly};
    // Receive is laid out at x 7 and transmit at x 130, each with the same three buttons; the
    // names become, for example, ReceiveDiversity and TransmitLeftAntennaOnly.
    for (const Antenna& a :
         {Antenna{"Antenna Mode (Receive):", "Receive", &receive_, 7, true},
          Antenna{"Antenna Mode (Transmit):", "Transmit", &transmit_, 130, false}}) {
        auto* box = group(this, a.group, du.rect(a.left, 4, 118, 50));
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string name = std::string(a.prefix) + kNames[i];
            a.buttons->push_back(radio(box, id, name.c_str(), kCaptions[i],
                                       du.rect(8, 12 + 12 * static_cast<int>(i), 104, 11)));
            // The lambda keeps its own copy because a refers to an element of the initializer
            // list, which lives only as long as the loop.
            const bool receive = a.receive;
            onClick(a.buttons->back(), this, [this, receive, i](bool) {
                if (receive) {
                    // kChoices[i] turns the button index into the page's antenna value; the index
                    // lambda in sync does the reverse mapping.
                    page_.setReceiveAntenna(kChoices[i]);
                } else {
                    page_.setTransmitAntenna(kChoices[i]);
                }
                sync();
            });
        }
    }

    qt::plainLabel(this, "RTS Threshold", du.rect(7, 62, 70, 10));
    rtsThreshold_ = sliderPair(id, "RTSThreshold", P::kRtsThreshold, page_.rtsThreshold(),
                               du.rect(80, 60, 28, 12), du.rect(113, 59, 135, 14));
    qt::plainLabel(this, "RTS Retry Limit", du.rect(7, 78, 70, 10));
    rtsRetryLimit_ = sliderPair(id, "RTSRetryLimit", P::kRtsRetryLimit, page_.rtsRetryLimit(),
                                du.rect(80, 76, 28, 12), du.rect(113, 75, 135, 14));

    auto* defaults = new QPushButton(QStringLiteral("&Defaults"), this);
    defaults->setObjectName(pageControlName(id, "Defaults"));
    // On this page Defaults sits at y 98, to the right of the access point edits or ad hoc sliders
    // that the public constructors add.
    defaults->setGeometry(du.rect(198, 98, 50, 14));
    connect(defaults, &QPushButton::clicked, this, [this] {
        page_.onCommand(ModelPage::kDefaults);
        sync();
    });
    setFixedSize(du.size(256, 170));
}

// Builds the shared controls through the private constructor with the infrastructure page's id,
// then adds four access point edits; adHoc_ stays null.
AdvancedPageView::AdvancedPageView(CRM7300AdvancedInfrastructureParameters& page, QWidget* parent)
    : AdvancedPageView(static_cast<CRM7300AdvancedParameters&>(page), page.kPageId, parent) {
    using P = CRM7300AdvancedInfrastructureParameters;
    infrastructure_ = &page;
    const views::DialogUnits du(*this);
    static constexpr const char* kNames[] = {"SpecifiedAccessPoint1", "SpecifiedAccessPoint2",
                                             "SpecifiedAccessPoint3", "SpecifiedAccessPoint4"};
    static constexpr const char* kCaptions[] = {
        "Specified Access Point 1:", "Specified Access Point 2:", "Specified Access Point 3:",
        "Specified Access Point 4:"};
    for (std::size_t i = 0; i < aps_.size(); ++i) {
        // Rows are 16 units apart, at y 98, 114, 130 and 146.
        const int y = 98 + 16 * static_cast<int>(i);
        qt::plainLabel(this, kCaptions[i], du.rect(7, y + 2, 95, 10));
        aps_[i] = edit(this, P::kPageId, kNames[i], P::kAccessPointLength, du.rect(104, y, 86, 12));
        focusTarget(P::kAccessPoint1 + static_cast<int>(i), aps_[i]);
        // The access point edits store their text only and do not call sync.
        onText(aps_[i], this,
               [this, i](std::string t) { infrastructure_->setAccessPoint(i, std::move(t)); });
    }
}

// Builds the same shared controls and then the beacon period and wake duration sliders;
// infrastructure_ stays null and aps_ stays filled with null pointers.
AdvancedPageView::AdvancedPageView(CRM7300AdvancedAdHocParameters& page, QWidget* parent)
    : AdvancedPageView(static_cast<CRM7300AdvancedParameters&>(page), page.kPageId, parent) {
    using P = CRM7300AdvancedAdHocParameters;
    adHoc_ = &page;
    const views::DialogUnits du(*this);
    qt::plainLabel(this, "Beacon Period: (Kus)", du.rect(7, 102, 72, 10));
    beaconPeriod_ = sliderPair(P::kPageId, "BeaconPeriod", P::kBeaconPeriod, page.beaconPeriod(),
                               du.rect(80, 100, 28, 12), du.rect(113, 99, 80, 14));
    qt::plainLabel(this, "Wake Duration: (Kus)", du.rect(7, 118, 72, 10));
    wakeDuration_ = sliderPair(P::kPageId, "WakeDuration", P::kWakeDuration, page.wakeDuration(),
                               du.rect(80, 116, 28, 12), du.rect(113, 115, 80, 14));
}

void AdvancedPageView::sync() {
    // Maps the page's antenna value back to a button index; any other value leaves that group with
    // no button checked.
    const auto index = [](std::uint8_t choice) -> std::optional<std::size_t> {
        switch (choice) {
            case antenna::kDiversity:
                return 0;
            case antenna::kRightOnly:
                return 1;
            case antenna::kLeftOnly:
                return 2;
            default:
                return std::nullopt;
        }
    };
    showChoice(receive_, index(page_.receiveAntenna()));
    showChoice(transmit_, index(page_.transmitAntenna()));
    showSlider(rtsThreshold_, page_.rtsThreshold());
    showSlider(rtsRetryLimit_, page_.rtsRetryLimit());
    // Only the controls built by the constructor that ran are shown; the other pointer is null and
    // its widgets were never created.
    if (infrastructure_ != nullptr) {
        for (std::size_t i = 0; i < aps_.size(); ++i) {
            showText(aps_[i], infrastructure_->accessPoint(i));
        }
    }
    if (adHoc_ != nullptr) {
        showSlider(beaconPeriod_, adHoc_->beaconPeriod());
        showSlider(wakeDuration_, adHoc_->wakeDuration());
    }
    takeFocus();
}

// Each factory casts the generic dialog to the page type for its id, so each id registered here
// must be the one that page type uses.
void registerEnterprisePageViews(qt::QtDesktop& desktop) {
    desktop.registerView(CRM7300SystemParameters::kPageId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<SystemPageView>(
                                 static_cast<CRM7300SystemParameters&>(logic), parent);
                         });
    desktop.registerView(CRM7300RFNetworkParameters::kPageId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<RfPageView>(
                                 static_cast<CRM7300RFNetworkParameters&>(logic), parent);
                         });
    // Both advanced ids build AdvancedPageView; the overload picked by the cast decides which
    // extra controls appear.
    desktop.registerView(CRM7300AdvancedInfrastructureParameters::kPageId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<AdvancedPageView>(
                                 static_cast<CRM7300AdvancedInfrastructureParameters&>(logic),
                                 parent);
                         });
    desktop.registerView(CRM7300AdvancedAdHocParameters::kPageId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<AdvancedPageView>(
                                 static_cast<CRM7300AdvancedAdHocParameters&>(logic), parent);
                         });
}

}  // namespace corvex::kestra
