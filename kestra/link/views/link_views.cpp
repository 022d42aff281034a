/*
 * Builds the Qt widgets for the linktest, site survey and active mode setup dialogs and keeps them
 * in step with their behaviour objects. Each constructor lays out controls in dialog units, gives
 * each control its id as its object name, and connects user-input signals to setters on the
 * behaviour, often followed by sync(). sync() reads everything back from the behaviour under
 * QSignalBlockers, so the values it writes do not re-enter the setters. registerLinkViews installs
 * a factory for each view under its dialog id.
 */
#include "kestra/link/views/link_views.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

#include "kestra/controls/graph_ctrls.h"
#include "kestra/controls/level_bar_ctrl.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"

namespace corvex::kestra {

namespace {

// Creates a plain label aligned top-left. An id of 0 leaves the object name unset, so such labels
// cannot be found by control id.
QLabel* staticText(QWidget* parent, const QString& caption, const QRect& where, int id = 0) {
    auto* label = new QLabel(parent);
    if (id != 0) {
        label->setObjectName(qt::controlName(id));
    }
    // Plain text format stops captions and values that contain markup characters from being shown
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(caption);
    label->setGeometry(where);
    return label;
}

// maxLength caps typed input: 15 characters for the address, 4 for counts and sizes, 17 for the
// destination.
QLineEdit* edit(QWidget* parent, int id, const QRect& where, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(qt::controlName(id));
    e->setGeometry(where);
    e->setMaxLength(maxLength);
    return e;
}

QSlider* slider(QWidget* parent, int id, const QRect& where, int low, int high) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(qt::controlName(id));
    s->setRange(low, high);
    s->setGeometry(where);
    return s;
}

// Rewrites an edit only when its text differs, so the cursor stays put.
void setEditText(QLineEdit* e, const std::string& text) {
    const QString q = qt::toQString(text);
    if (e->text() != q) {
        e->setText(q);
    }
}

// Gives the field focus. For line edits it also selects all the text, so the next keystroke
// replaces it; other widget types only get focus.
void takeFocus(QWidget* field) {
    field->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(field)) {
        e->selectAll();
    }
}

}  // namespace

// Copies a MeterState into the meter. The range is reset only when either bound differs from the
// bar's current one, while colours, text and visibility are set on every call. dbmMode picks
// between a dBm reading, which uses dbmMagnitude, and a percent reading; hasValue is passed
// through in both cases.
void applyMeter(CLevelBarCtrl& meter, const MeterState& state) {
    const LevelBar& bar = meter.bar();
    if (bar.lower != state.lower || bar.upper != state.upper) {
        meter.SetRange(state.lower, state.upper);
    }
    meter.SetStartColor(state.startColor);
    meter.SetEndColor(state.endColor);
    meter.SetBkColor(state.backgroundColor);
    meter.SetTextColor(state.textColor);
    meter.SetShowText(state.showText);
    meter.SetHidden(state.hidden);
    if (state.dbmMode) {
        meter.SetDbm(state.position, state.dbmMagnitude, state.hasValue);
    } else {
        meter.SetPercent(state.position, state.hasValue);
    }
}

// ---- Linktest ---------------------------------------------------------------------------

LinktestView::LinktestView(CLinktestDialog& logic, QWidget* parent)
    : DialogView(logic, parent), linktest_(logic) {
    using D = CLinktestDialog;
    // The view's object name carries the dialog id, in the same way that each control's object
    // name carries its own id.
    setObjectName(qt::controlName(D::kDialogId));
    setWindowTitle(QStringLiteral("Linktest"));
    // du converts dialog units to pixels for this widget's font. line is the font's line spacing
    // in pixels and sizes the multi-line result columns.
    const views::DialogUnits du(*this);
    const QFontMetrics fm(font());
    const int line = fm.lineSpacing();

    staticText(this, QStringLiteral("IP Address of Access Point:"), du.rect(7, 9, 100, 10));
    address_ = edit(this, D::kAddress, du.rect(110, 7, 70, 12), 15);
    staticText(this, QStringLiteral("Number of Packets:"), du.rect(7, 25, 100, 10));
    count_ = edit(this, D::kCountEdit, du.rect(110, 23, 28, 12), 4);
    // The count slider runs from 1 to kMaxCount. The edit and the slider are two views of one
    // value held by linktest_.
    countSlider_ = slider(this, D::kCountSlider, du.rect(142, 22, 90, 14), 1, D::kMaxCount);
    staticText(this, QStringLiteral("Packet Size:"), du.rect(7, 41, 100, 10));
    size_ = edit(this, D::kSizeEdit, du.rect(110, 39, 28, 12), 4);
    sizeSlider_ =
        slider(this, D::kSizeSlider, du.rect(142, 38, 90, 14), D::kMinSizeSlider, D::kMaxSize);
    continuous_ =
        new QCheckBox(QStringLiteral("Continuous Linktest (Ignore Number of Packets)"), this);
    continuous_->setObjectName(qt::controlName(D::kContinuous));
    continuous_->setGeometry(du.rect(7, 56, 220, 10));

    // The three columns: wide enough for their longest lines in any font.
    const int top = du.y(72);
    // The result columns are all 14 text lines tall and share one top edge, so only their x
    // offsets and widths differ.
    const int rows = 14;
    const int labelWidth =
        std::max({du.x(100), fm.horizontalAdvance("Associated Access Point Name") + du.x(4),
                  fm.horizontalAdvance("Percent Packets Transmitted OK") + du.x(4)});
    // Each column takes the larger of a dialog-unit minimum and the pixel width of its widest
    // expected line, such as two spaces plus 41 dashes for the current column, so long text is not
    // clipped in larger fonts.
    const int currentWidth = std::max(du.x(110), fm.horizontalAdvance("  " + QString(41, '-')));
    const int cumulativeWidth = std::max(du.x(74), fm.horizontalAdvance(QString(36, '-')));
    // The columns sit edge to edge: current_ starts where labels_ ends, and cumulative_ starts
    // where current_ ends.
    labels_ = staticText(this, {}, QRect(du.x(7), top, labelWidth, rows * line), D::kLabels);
    current_ = staticText(this, {}, QRect(du.x(7) + labelWidth, top, currentWidth, rows * line),
                          D::kCurrent);
    cumulative_ = staticText(
        this, {}, QRect(du.x(7) + labelWidth + currentWidth, top, cumulativeWidth, rows * line),
        D::kCumulative);
    // right is the far edge of all three columns and pushes the button column outward.
    const int right = du.x(7) + labelWidth + currentWidth + cumulativeWidth;

    // below lies 6 units under the columns. The meter area is three lines high, with upper_ on its
    // first line and lower_ on its third.
    const int below = top + rows * line + du.y(6);
    meterLabels_ =
        staticText(this, {}, QRect(du.x(7), below, du.x(110), 3 * line), D::kMeterLabels);
    spacer_ = staticText(this, {}, QRect(du.x(117), below, du.x(6), 3 * line), D::kSpacer);
    upper_ = new CLevelBarCtrl(this, D::kUpperMeter);
    upper_->setGeometry(du.x(123), below, du.x(100), line);
    lower_ = new CLevelBarCtrl(this, D::kLowerMeter);
    lower_->setGeometry(du.x(123), below + 2 * line, du.x(100), line);
    const int ratingTop = below + 3 * line + du.y(6);
    ratingLabel_ =
        staticText(this, {}, QRect(du.x(7), ratingTop + du.y(3), du.x(110), line), D::kRatingLabel);
    rating_ = new qt::PaintedText(this, D::kRatingBox);
    rating_->setGeometry(du.x(123), ratingTop, du.x(100), du.y(14));

    // Buttons down the right.
    const int bx = std::max(right, du.x(236)) + du.x(6);
    // bx is at least du.x(236) + du.x(6) and moves further right when the columns reach past
    // du.x(236). Start, Defaults and Export sit at the top, while OK, Cancel and Help start at
    // below.
    start_ = qt::pushButton(this, "&Start", D::kStart, QRect(bx, du.y(7), du.x(50), du.y(14)));
    bindCommand(start_, D::kStart);
    bindCommand(
        qt::pushButton(this, "&Defaults", D::kDefaults, QRect(bx, du.y(24), du.x(50), du.y(14))),
        D::kDefaults);
    bindCommand(
        qt::pushButton(this, "E&xport...", D::kExport, QRect(bx, du.y(41), du.x(50), du.y(14))),
        D::kExport);
    // OK is the default button, so Enter triggers it.
    auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, QRect(bx, below, du.x(50), du.y(14)));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    bindCommand(qt::pushButton(this, "&Cancel", desktop::kIdCancel,
                               QRect(bx, below + du.y(17), du.x(50), du.y(14))),
                desktop::kIdCancel);
    bindCommand(
        qt::pushButton(this, "&Help", D::kHelp, QRect(bx, below + du.y(34), du.x(50), du.y(14))),
        D::kHelp);
    // The height is the larger of the rating box bottom plus margin and the Help button's bottom
    // (below + du.y(48)) plus 7 units, so neither is cut off.
    setFixedSize(bx + du.x(57), std::max(ratingTop + du.y(21), below + du.y(55)));

    // textEdited fires only on typing, not on setText. The address handler skips sync(), while the
    // count and size handlers call it so that the matching slider and the other fields follow the
    // edit.
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& t) { linktest_.setAddressText(qt::fromQString(t)); });
    connect(count_, &QLineEdit::textEdited, this, [this](const QString& t) {
        linktest_.setCountText(qt::fromQString(t));
        sync();
    });
    connect(size_, &QLineEdit::textEdited, this, [this](const QString& t) {
        linktest_.setSizeText(qt::fromQString(t));
        sync();
    });
    // valueChanged also fires on a programmatic setValue. sync() blocks the sliders while it
    // writes them, so this handler does not re-enter itself.
    connect(countSlider_, &QSlider::valueChanged, this, [this](int v) {
        linktest_.setCountSlider(v);
        sync();
    });
    connect(sizeSlider_, &QSlider::valueChanged, this, [this](int v) {
        linktest_.setSizeSlider(v);
        sync();
    });
    connect(continuous_, &QCheckBox::toggled, this, [this](bool on) {
        linktest_.setContinuous(on);
        sync();
    });
}

void LinktestView::sync() {
    // The blockers stop the writes below from emitting valueChanged or toggled back into
    // linktest_, and they release when sync() returns. The labels and meters have no handlers, so
    // they need no blocking.
    const QSignalBlocker a(address_), b(count_), c(size_), d(countSlider_), e(sizeSlider_),
        f(continuous_);
    setEditText(address_, linktest_.addressText());
    setEditText(count_, linktest_.countText());
    setEditText(size_, linktest_.sizeText());
    countSlider_->setValue(linktest_.countSlider());
    sizeSlider_->setValue(linktest_.sizeSlider());
    continuous_->setChecked(linktest_.continuous());
    // Whether the count edit is enabled comes from linktest_, not directly from the checkbox
    // state.
    count_->setEnabled(linktest_.countEnabled());
    start_->setText(qt::toQString(linktest_.startText()));
    qt::setPlainText(labels_, linktest_.labels());
    qt::setPlainText(current_, linktest_.current());
    qt::setPlainText(cumulative_, linktest_.cumulative());
    qt::setPlainText(meterLabels_, linktest_.meterLabels());
    qt::setPlainText(spacer_, linktest_.spacer());
    qt::setPlainText(ratingLabel_, linktest_.ratingLabel());
    rating_->setText(qt::toQString(linktest_.ratingText()));
    applyMeter(*upper_, linktest_.upperMeter());
    applyMeter(*lower_, linktest_.lowerMeter());
    // A focus request naming one of the three edits focuses and selects that edit; any other value
    // leaves focus where it is.
    switch (linktest_.takeFocusRequest()) {
        case CLinktestDialog::kAddress:
            takeFocus(address_);
            break;
        case CLinktestDialog::kCountEdit:
            takeFocus(count_);
            break;
        case CLinktestDialog::kSizeEdit:
            takeFocus(size_);
            break;
        default:
            break;
    }
}

// ---- Site survey ------------------------------------------------------------------------

SiteSurveyView::SiteSurveyView(CSiteSurveyDialog& logic, QWidget* parent)
    : DialogView(logic, parent), survey_(logic) {
    using D = CSiteSurveyDialog;
    setObjectName(qt::controlName(D::kDialogId));
    setWindowTitle(QStringLiteral("Site Survey"));
    const views::DialogUnits du(*this);
    // Three columns 85 units wide, or as wide as the longest bold label.
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    // Widths are measured in a bold copy of the dialog font, with 8 pixels of padding added to
    // each text width.
    const QFontMetrics fm(bold);
    const int column = std::max({du.x(85), fm.horizontalAdvance("Associated Access Point") + 8,
                                 fm.horizontalAdvance("Access Point IP Address") + 8});
    // Maps a design x to a column: below 99 is column 0, below 191 is column 1, and anything else
    // is column 2. The pixel edge is du.x(7) + index * (column + du.x(7)), so x 191 gives du.x(7)
    // + 2 * (column + du.x(7)), and a wider column shifts the later ones right.
    const auto left = [&](int x) {
        // The columns' left edges: 7, 99 and 191 units at the narrowest.
        const int index = x < 99 ? 0 : x < 191 ? 1 : 2;
        return du.x(7) + index * (column + du.x(7));
    };
    // The width argument is ignored, so every painted text spans one full column. Each is stored
    // in texts_ under its id so that sync() can refresh it.
    const auto painted = [&](int id, int x, int y, int, int h) {
        auto* t = new qt::PaintedText(this, id);
        t->setGeometry(left(x), du.y(y), column, du.y(h));
        texts_[id] = t;
    };
    const auto meter = [&](int id, int x, int y) {
        auto* m = new CLevelBarCtrl(this, id);
        m->setGeometry(left(x), du.y(y), column, du.y(12));
        return m;
    };
    // History graphs are 50 units tall with a range of 0 to 100.
    const auto graph = [&](int id, int x, int y) {
        auto* g = new CHistoryGraphCtrl(this);
        g->Create(QRect(left(x), du.y(y), column, du.y(50)), this, id);
        g->SetRange(0, 100);
        return g;
    };
    // Three columns: signal strength, quality, link speed; each with its
    // label, meter or value, and history.
    painted(D::kStrengthLabel, 7, 7, 85, 11);
    strength_ = meter(D::kStrengthMeter, 7, 20);
    strengthGraph_ = graph(D::kStrengthGraph, 7, 35);
    painted(D::kQualityLabel, 99, 7, 85, 11);
    quality_ = meter(D::kQualityMeter, 99, 20);
    qualityGraph_ = graph(D::kQualityGraph, 99, 35);
    painted(D::kRateLabel, 191, 7, 85, 11);
    painted(D::kRateValue, 191, 20, 85, 12);
    rateGraph_ = graph(D::kRateGraph, 191, 35);

    painted(D::kRatingLabel, 7, 92, 85, 11);
    painted(D::kRatingValue, 7, 105, 85, 12);
    painted(D::kApLabel, 99, 92, 85, 11);
    painted(D::kApValue, 99, 105, 85, 12);
    painted(D::kChannelLabel, 191, 92, 85, 11);
    painted(D::kChannelValue, 191, 105, 85, 12);
    painted(D::kIpLabel, 99, 121, 85, 11);
    painted(D::kIpValue, 99, 134, 85, 12);

    painted(D::kCompleteLabel, 7, 155, 85, 11);
    complete_ = meter(D::kCompleteMeter, 7, 168);
    painted(D::kSuccessLabel, 99, 155, 85, 11);
    // The success graph is not built here. A plain placeholder reserves its rectangle until sync()
    // creates the graph in it.
    successPlaceholder_ = new QWidget(this);
    successPlaceholder_->setObjectName(qt::controlName(D::kSuccessGraph));
    successPlaceholder_->setGeometry(left(99), du.y(168), column, du.y(50));
    painted(D::kLostToTargetLabel, 191, 155, 85, 11);
    painted(D::kLostToTargetValue, 191, 168, 85, 12);
    painted(D::kLostToSourceLabel, 191, 184, 85, 11);
    painted(D::kLostToSourceValue, 191, 197, 85, 12);
    painted(D::kRetriesPercentLabel, 7, 184, 85, 11);
    painted(D::kRetriesPercentValue, 7, 197, 85, 12);
    painted(D::kRetriesTotalLabel, 7, 213, 85, 11);
    painted(D::kRetriesTotalValue, 7, 226, 85, 12);
    spare_ = staticText(this, {}, QRect(left(7), du.y(246), column, du.y(10)), D::kSpareText);
    // The width is at least 283 units, or the third column's right edge plus a 7-unit margin,
    // whichever is larger.
    const int width = std::max(du.x(283), left(191) + column + du.x(7));

    // by is in dialog units; du.rect converts it to pixels.
    const int by = 266;
    start_ = qt::pushButton(this, "&Start", D::kStart, du.rect(7, by, 50, 14));
    bindCommand(start_, D::kStart);
    // Start and Stop share one rectangle, and sync() shows whichever of them survey_ reports as
    // shown.
    stop_ = qt::pushButton(this, "S&top", D::kStop, du.rect(7, by, 50, 14));
    bindCommand(stop_, D::kStop);
    setup_ = qt::pushButton(this, "S&etup", D::kSetup, du.rect(62, by, 50, 14));
    bindCommand(setup_, D::kSetup);
    bindCommand(qt::pushButton(this, "E&xport...", D::kExport, du.rect(117, by, 50, 14)),
                D::kExport);
    auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, du.rect(172, by, 50, 14));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    bindCommand(qt::pushButton(this, "&Cancel", desktop::kIdCancel, du.rect(227, by, 50, 14)),
                desktop::kIdCancel);
    // Help is created above Cancel and hidden at once.
    auto* help = qt::pushButton(this, "&Help", D::kHelp, du.rect(227, by - 17, 50, 14));
    help->hide();
    setFixedSize(width, du.y(290));
}

void SiteSurveyView::sync() {
    using D = CSiteSurveyDialog;
    // Every painted text is refreshed on each call from survey_.text(id).
    for (auto& [id, text] : texts_) {
        text->setText(qt::toQString(survey_.text(id)));
    }
    applyMeter(*strength_, survey_.strengthMeter());
    applyMeter(*quality_, survey_.qualityMeter());
    applyMeter(*complete_, survey_.completeMeter());
    // Start, Stop and Setup are each shown and enabled together, both from survey_.shown for their
    // id.
    for (auto [b, id] : {std::pair{start_, D::kStart}, {stop_, D::kStop}, {setup_, D::kSetup}}) {
        b->setVisible(survey_.shown(id));
        b->setEnabled(survey_.shown(id));
    }
    spare_->setVisible(survey_.shown(D::kSpareText));
    // The placeholder is visible only while active mode is available and the graph has not yet
    // been built.
    successPlaceholder_->setVisible(survey_.activeAvailable() && !successGraph_);
    // The threshold graph is built once, the first time survey_ reports it made, using the
    // placeholder's rectangle; the placeholder is hidden at that point.
    if (survey_.successGraphMade() && successGraph_ == nullptr) {
        successGraph_ = new CThresholdGraphCtrl(this);
        successGraph_->Create(successPlaceholder_->geometry(), this, D::kSuccessGraphId);
        successGraph_->SetRange(0, 100);
        successGraph_->show();
        successPlaceholder_->hide();
    }
    // The threshold is pushed only when its serial differs from the last one seen, so repeated
    // syncs do not reapply it.
    if (successGraph_ != nullptr && survey_.thresholdSerial() != seenThreshold_) {
        seenThreshold_ = survey_.thresholdSerial();
        successGraph_->SetThreshold(survey_.successThreshold());
    }
    // One new value for each graph per sample.
    if (survey_.sampleSerial() != seenSerial_) {
        // Samples are added only when sampleSerial has changed since the last call, so a sync with
        // no new sample leaves every graph unchanged.
        seenSerial_ = survey_.sampleSerial();
        const GraphSample& g = survey_.graphs();
        strengthGraph_->AddValue(g.strength);
        // qualityInverted selects AddInvertedValue for the quality history.
        if (g.qualityInverted) {
            qualityGraph_->AddInvertedValue(g.quality);
        } else {
            qualityGraph_->AddValue(g.quality);
        }
        rateGraph_->AddValue(g.rate);
        // success is optional. A sample without it, or one that arrives before the graph exists,
        // adds nothing to the success graph.
        if (successGraph_ != nullptr && g.success) {
            successGraph_->AddValue(*g.success);
        }
    }
}

// ---- Active mode setup ------------------------------------------------------------------

ActiveSetupView::ActiveSetupView(CActiveModeSetupDialog& logic, QWidget* parent)
    : DialogView(logic, parent), setup_(logic) {
    using D = CActiveModeSetupDialog;
    setObjectName(qt::controlName(D::kDialogId));
    setWindowTitle(QStringLiteral("Active Mode Setup"));
    const views::DialogUnits du(*this);

    staticText(this, QStringLiteral("Destination MAC Address:"), du.rect(7, 9, 95, 10));
    destination_ = edit(this, D::kDestination, du.rect(105, 7, 80, 12), 17);
    continuous_ = new QCheckBox(QStringLiteral("Continuous Link Test"), this);
    continuous_->setObjectName(qt::controlName(D::kContinuous));
    continuous_->setGeometry(du.rect(7, 24, 120, 10));
    skylane_ = new QCheckBox(QStringLiteral("Destination is a Brenn/Skylane AP"), this);
    skylane_->setObjectName(qt::controlName(D::kSkylaneAp));
    skylane_->setGeometry(du.rect(7, 37, 160, 10));

    // The labels must follow the order of D::kRanges and D::Field, because index f selects all
    // three.
    const char* const names[4] = {"Number of Packets:", "Packet Size:", "Delay Between Packets:",
                                  "Percent Success Threshold:"};
    for (std::size_t f = 0; f < 4; ++f) {
        const D::Range& r = D::kRanges[f];
        // Rows are 17 units apart starting at y 53, giving 53, 70, 87 and 104.
        const int y = 53 + static_cast<int>(f) * 17;
        staticText(this, QString::fromLatin1(names[f]), du.rect(7, y + 2, 95, 10));
        edits_[f] = edit(this, r.edit, du.rect(105, y, 30, 12), 4);
        sliders_[f] =
            slider(this, r.slider, du.rect(140, y - 1, 90, 14), r.sliderLow, r.sliderHigh);
        // field is captured by value, so each handler updates only its own field.
        const auto field = static_cast<D::Field>(f);
        connect(edits_[f], &QLineEdit::textEdited, this, [this, field](const QString& t) {
            setup_.setFieldText(field, qt::fromQString(t));
            sync();
        });
        connect(sliders_[f], &QSlider::valueChanged, this, [this, field](int v) {
            setup_.setSlider(field, v);
            sync();
        });
    }

    // Radio buttons that share a group box are auto-exclusive in Qt, so each box holds one choice.
    auto* retries = new QGroupBox(QStringLiteral("Retries"), this);
    retries->setGeometry(du.rect(7, 123, 80, 40));
    retriesNone_ = new QRadioButton(QStringLiteral("None"), retries);
    retriesNone_->setObjectName(qt::controlName(D::kRetriesNone));
    retriesNone_->setGeometry(du.rect(6, 11, 70, 10));
    retriesDefault_ = new QRadioButton(QStringLiteral("Default Retries"), retries);
    retriesDefault_->setObjectName(qt::controlName(D::kRetriesDefault));
    retriesDefault_->setGeometry(du.rect(6, 24, 70, 10));

    auto* type = new QGroupBox(QStringLiteral("Transmit Type"), this);
    type->setGeometry(du.rect(7, 167, 80, 40));
    unicast_ = new QRadioButton(QStringLiteral("Unicast"), type);
    unicast_->setObjectName(qt::controlName(D::kUnicast));
    unicast_->setGeometry(du.rect(6, 11, 70, 10));
    multicast_ = new QRadioButton(QStringLiteral("Multicast"), type);
    multicast_->setObjectName(qt::controlName(D::kMulticast));
    multicast_->setGeometry(du.rect(6, 24, 70, 10));

    auto* rates = new QGroupBox(QStringLiteral("Data Rate"), this);
    rates->setGeometry(du.rect(95, 123, 80, 84));
    const char* const rateNames[5] = {"500 Kbps", "1 Mbps", "2 Mbps", "5.5 Mbps", "11 Mbps"};
    for (int i = 0; i < 5; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(rateNames[i]), rates);
        // Rate button ids run consecutively from kRate500K, and the index i is what setRateIndex
        // receives.
        r->setObjectName(qt::controlName(D::kRate500K + i));
        r->setGeometry(du.rect(6, 11 + i * 14, 70, 10));
        rates_[static_cast<std::size_t>(i)] = r;
        // Switching rates emits toggled(false) on the old button and toggled(true) on the new one,
        // so only the on edge is passed on.
        connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                setup_.setRateIndex(i);
            }
        });
    }

    connect(destination_, &QLineEdit::textEdited, this,
            [this](const QString& t) { setup_.setDestinationText(qt::fromQString(t)); });
    connect(continuous_, &QCheckBox::toggled, this, [this](bool on) { setup_.setContinuous(on); });
    connect(skylane_, &QCheckBox::toggled, this, [this](bool on) {
        setup_.setSkylaneAp(on);
        sync();
    });
    // Only the second button of each pair is connected. Its toggled signal covers both choices,
    // giving 1 when it is checked and 0 when its partner is.
    connect(retriesDefault_, &QRadioButton::toggled, this,
            [this](bool on) { setup_.setRetries(on ? 1 : 0); });
    connect(multicast_, &QRadioButton::toggled, this,
            [this](bool on) { setup_.setTxType(on ? 1 : 0); });

    auto* ok = qt::pushButton(this, "&OK", desktop::kIdOk, du.rect(240, 7, 50, 14));
    ok->setDefault(true);
    bindCommand(ok, desktop::kIdOk);
    bindCommand(qt::pushButton(this, "&Cancel", desktop::kIdCancel, du.rect(240, 24, 50, 14)),
                desktop::kIdCancel);
    bindCommand(qt::pushButton(this, "&Defaults", D::kDefaults, du.rect(240, 41, 50, 14)),
                D::kDefaults);
    bindCommand(qt::pushButton(this, "&Help", D::kHelp, du.rect(240, 58, 50, 14)), D::kHelp);
    setFixedSize(du.size(297, 214));
}

void ActiveSetupView::sync() {
    using D = CActiveModeSetupDialog;
    // Signals are blocked while writing, so the setters above are not re-run with the values just
    // read.
    const QSignalBlocker a(destination_), b(continuous_), c(skylane_), d(retriesNone_),
        e(retriesDefault_), f(unicast_), g(multicast_);
    setEditText(destination_, setup_.destinationText());
    continuous_->setChecked(setup_.continuous());
    skylane_->setChecked(setup_.skylaneAp());
    skylane_->setEnabled(setup_.skylaneApEnabled());
    for (std::size_t i = 0; i < 4; ++i) {
        // Each field's edit and slider are blocked only for their own loop iteration.
        const QSignalBlocker s(sliders_[i]), t(edits_[i]);
        setEditText(edits_[i], setup_.fieldText(static_cast<D::Field>(i)));
        sliders_[i]->setValue(setup_.slider(static_cast<D::Field>(i)));
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const QSignalBlocker s(rates_[i]);
        // Each rate button is enabled as setup_.rateEnabled reports, and it is checked only when
        // it matches rateIndex.
        rates_[i]->setEnabled(setup_.rateEnabled(static_cast<int>(i)));
        rates_[i]->setChecked(setup_.rateIndex() == static_cast<int>(i));
    }
    // Any nonzero retries value checks Default, and any nonzero txType checks Multicast.
    retriesNone_->setChecked(setup_.retries() == 0);
    retriesDefault_->setChecked(setup_.retries() != 0);
    unicast_->setChecked(setup_.txType() == 0);
    multicast_->setChecked(setup_.txType() != 0);
    // A focus request of 0 means none. Otherwise the descendant whose object name matches the id
    // is focused; an unknown id does nothing.
    if (const int focus = setup_.takeFocusRequest(); focus != 0) {
        if (auto* w = findChild<QWidget*>(qt::controlName(focus))) {
            takeFocus(w);
        }
    }
}

// Registers one factory per dialog id. Each factory downcasts the dialog to the type tied to that
// id, so the registry must pass the matching behaviour object.
void registerLinkViews(qt::QtDesktop& desktop) {
    desktop.registerView(CLinktestDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<LinktestView>(static_cast<CLinktestDialog&>(logic), parent);
    });
    desktop.registerView(CSiteSurveyDialog::kDialogId, [](desktop::Dialog& logic, QWidget* parent) {
        return std::make_unique<SiteSurveyView>(static_cast<CSiteSurveyDialog&>(logic), parent);
    });
    desktop.registerView(CActiveModeSetupDialog::kDialogId,
                         [](desktop::Dialog& logic, QWidget* parent) {
                             return std::make_unique<ActiveSetupView>(
                                 static_cast<CActiveModeSetupDialog&>(logic), parent);
                         });
}

}  // namespace corvex::kestra
