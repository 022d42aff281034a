// A property sheet through real Qt widgets on the offscreen platform: tabs
// that follow the sheet's pages, a page that refuses to be left keeping its
// tab against a real click, OK and Escape through the keyboard and buttons.
#include "platform/qt/property_sheet_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::qt {
namespace {

constexpr int kSheetId = 7300;
constexpr int kField = 1001;

// Runs `fn` with the newest modal window of type W once its event loop runs;
// gives up after a bounded number of turns of the event loop.
template <typename W>
void whenModal(std::function<void(W*)> fn, int turnsLeft = 500) {
    QTimer::singleShot(0, [fn = std::move(fn), turnsLeft]() mutable {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            fn(w);
        } else if (turnsLeft > 0) {
            whenModal<W>(std::move(fn), turnsLeft - 1);
        }
    });
}

// A page with one text field that notes every call in a journal shared by
// the pages of a test; while `refuse` is set its check shows a message and
// asks for the focus on its field.
class TextPage final : public desktop::PropertyPage {
  public:
    TextPage(desktop::Desktop& desktop, int id, std::string caption, std::vector<std::string>& log)
        : desktop_(desktop), id_(id), caption_(std::move(caption)), log_(log) {}
    int dialogId() const override { return id_; }
    std::string caption() const override { return caption_; }
    void onSetActive(bool first) override {
        log_.push_back(caption_ + (first ? " shown first" : " shown"));
    }
    bool onKillActive() override {
        log_.push_back(caption_ + " checked");
        if (refuse) {
            desktop_.warning("Please enter an integer between 0 and 7.");
            requestFocus(kField);
            return false;
        }
        return true;
    }
    void onOk() override { log_.push_back(caption_ + " ok " + text); }
    void onCancel() override { log_.push_back(caption_ + " cancel"); }

    std::string text;
    bool refuse = false;

  private:
    desktop::Desktop& desktop_;
    int id_;
    std::string caption_;
    std::vector<std::string>& log_;
};

// The page's view: its field, at a fixed size of the page's own.
class TextPageView final : public DialogView {
  public:
    TextPageView(TextPage& page, QWidget* parent, QSize size)
        : DialogView(page, parent), page_(page) {
        field = new QLineEdit(this);
        field->setObjectName(QString::number(page.dialogId()) + ".Field");
        field->setGeometry(10, 10, 120, 24);
        setFixedSize(size);
        connect(field, &QLineEdit::textEdited, this,
                [this](const QString& t) { page_.text = fromQString(t); });
    }
    void sync() override {
        if (field->text() != toQString(page_.text)) {
            field->setText(toQString(page_.text));
        }
        if (page_.takeFocusRequest() == kField) {
            field->setFocus();
        }
    }

    QLineEdit* field;

  private:
    TextPage& page_;
};

class PropertySheetViewTest : public ::testing::Test {
  protected:
    PropertySheetViewTest() {
        registerPropertySheetView(qtDesktop, kSheetId);
        // Each page its own size; 188 is the largest.
        const std::map<int, QSize> sizes{
            {148, {300, 200}}, {166, {320, 180}}, {194, {280, 210}}, {188, {420, 260}}};
        for (const auto& [id, size] : sizes) {
            qtDesktop.registerView(id, [size](desktop::Dialog& page, QWidget* parent) {
                return std::make_unique<TextPageView>(static_cast<TextPage&>(page), parent, size);
            });
        }
        for (TextPage* page : {&system, &rf, &advanced}) {
            sheet.addPage(*page);
        }
    }

    // Runs the sheet with `script` once its window is up; what it ended with.
    // A script that fails leaves the sheet open: it is cancelled then.
    int run(std::function<void(PropertySheetView&)> script) {
        whenModal<PropertySheetView>([this, script](PropertySheetView* view) {
            view_ = view;
            script(*view);
            if (view_ && view_->isVisible()) {
                ADD_FAILURE() << "the sheet was still open";
                sheet.pressCancel();
            }
        });
        // Never a hang: a sheet whose script did not run is cancelled.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [this] {
            if (!view_) {
                ADD_FAILURE() << "the script never ran";
                sheet.pressCancel();
            }
        });
        guard.start(10'000);
        return qtDesktop.runModal(sheet);
    }

    std::vector<QString> tabTexts(const PropertySheetView& view) const {
        std::vector<QString> texts;
        for (int i = 0; i < view.tabs()->count(); ++i) {
            texts.push_back(view.tabs()->tabText(i));
        }
        return texts;
    }
    QLineEdit* field(PropertySheetView& view, const desktop::PropertyPage& page) const {
        auto* pageView = dynamic_cast<TextPageView*>(view.pageView(page));
        return pageView != nullptr ? pageView->field : nullptr;
    }
    void clickTab(PropertySheetView& view, int index) const {
        QTabBar* bar = view.tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    QPushButton* button(PropertySheetView& view, int id) const {
        return view.findChild<QPushButton*>(controlName(id));
    }

    QApplication& app = testing::testApplication();  // before any widget or timer
    VirtualClock clock;
    QtDesktop qtDesktop{clock, "Kestra"};
    std::vector<std::string> log;
    TextPage system{qtDesktop, 148, "System Parameters", log};
    TextPage rf{qtDesktop, 166, "RF Network", log};
    TextPage advanced{qtDesktop, 194, "Advanced (Infrastructure)", log};
    TextPage home{qtDesktop, 188, "Home Networking", log};
    desktop::PropertySheet sheet{kSheetId, "WL2250 Properties"};
    QPointer<PropertySheetView> view_;
};

TEST_F(PropertySheetViewTest, TabsFollowThePagesAddedAndRemovedWhileTheSheetRuns) {
    const int result = run([&](PropertySheetView& view) {
        EXPECT_EQ(view.windowTitle(), "WL2250 Properties");
        EXPECT_EQ(tabTexts(view), (std::vector<QString>{"System Parameters", "RF Network",
                                                        "Advanced (Infrastructure)"}));
        EXPECT_EQ(view.tabs()->currentIndex(), 0);
        const QPointer<DialogView> rfView = view.pageView(rf);
        ASSERT_TRUE(rfView);
        EXPECT_FALSE(rfView->isWindow()) << "a page is part of the sheet's window";

        // The page shown leaves: the first page is shown, the other views stay.
        ASSERT_TRUE(sheet.showPage(advanced));
        sheet.removePage(advanced);
        EXPECT_EQ(tabTexts(view), (std::vector<QString>{"System Parameters", "RF Network"}));
        EXPECT_EQ(view.tabs()->currentIndex(), 0);
        EXPECT_EQ(view.tabs()->currentWidget(), view.pageView(system));
        EXPECT_EQ(view.pageView(rf), rfView.data());

        // Pages put in get tabs at the end; a larger one makes the sheet grow.
        sheet.addPage(home);
        sheet.addPage(advanced);
        EXPECT_EQ(tabTexts(view),
                  (std::vector<QString>{"System Parameters", "RF Network", "Home Networking",
                                        "Advanced (Infrastructure)"}));
        ASSERT_TRUE(sheet.showPage(home));
        EXPECT_EQ(view.tabs()->currentIndex(), 2);
        QWidget* homeView = view.pageView(home);
        ASSERT_NE(homeView, nullptr);
        EXPECT_TRUE(homeView->isVisible());
        const QSize room = view.tabs()->currentWidget()->parentWidget()->size();
        EXPECT_GE(room.width(), 420);
        EXPECT_GE(room.height(), 260);
        EXPECT_EQ(view.pageView(rf), rfView.data());
        button(view, desktop::kIdCancel)->click();
    });
    EXPECT_EQ(result, desktop::kIdCancel);
}

TEST_F(PropertySheetViewTest, TheSheetOpensAsLargeAsItsLargestPage) {
    sheet.addPage(home);
    const int result = run([&](PropertySheetView& view) {
        const QSize room = view.tabs()->currentWidget()->parentWidget()->size();
        EXPECT_GE(room.width(), 420);
        EXPECT_GE(room.height(), 260);
        sheet.pressCancel();
    });
    EXPECT_EQ(result, desktop::kIdCancel);
}

TEST_F(PropertySheetViewTest, ARefusingPageKeepsItsTabAgainstAClickAndGetsTheFocus) {
    QString message;
    const int result = run([&](PropertySheetView& view) {
        QTest::keyClicks(field(view, system), "x");
        button(view, desktop::kIdOk)->setFocus();
        system.refuse = true;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            message = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        clickTab(view, 1);
        EXPECT_EQ(message, "Please enter an integer between 0 and 7.");
        EXPECT_EQ(sheet.activePage(), &system);
        EXPECT_EQ(view.tabs()->currentIndex(), 0);
        EXPECT_EQ(view.tabs()->currentWidget(), view.pageView(system));
        EXPECT_EQ(view.focusWidget(), field(view, system));
        // The window system gives the sheet back its activation.
        view.activateWindow();
        QApplication::processEvents();
        EXPECT_TRUE(field(view, system)->hasFocus());
        EXPECT_FALSE(rf.opened());

        system.refuse = false;
        clickTab(view, 1);
        EXPECT_EQ(sheet.activePage(), &rf);
        EXPECT_EQ(view.tabs()->currentIndex(), 1);
        EXPECT_EQ(view.tabs()->currentWidget(), view.pageView(rf));
        button(view, desktop::kIdCancel)->click();
    });
    EXPECT_EQ(result, desktop::kIdCancel);
    EXPECT_EQ(
        log, (std::vector<std::string>{"System Parameters shown first", "System Parameters checked",
                                       "System Parameters checked", "RF Network shown first",
                                       "System Parameters cancel", "RF Network cancel"}));
}

TEST_F(PropertySheetViewTest, OkChecksTheShownPageThenWritesOpenedPagesInSheetOrder) {
    sheet.addPage(home);
    const int result = run([&](PropertySheetView& view) {
        clickTab(view, 3);  // Home Networking
        clickTab(view, 1);  // RF Network
        QTest::keyClicks(field(view, rf), "corvex");
        rf.refuse = true;
        whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        QTest::mouseClick(button(view, desktop::kIdOk), Qt::LeftButton);
        ASSERT_TRUE(view.isVisible()) << "a refusal keeps the sheet open";
        EXPECT_EQ(view.focusWidget(), field(view, rf));
        EXPECT_EQ(view.tabs()->currentIndex(), 1);
        rf.refuse = false;
        log.clear();
        QTest::mouseClick(button(view, desktop::kIdOk), Qt::LeftButton);
    });
    EXPECT_EQ(result, desktop::kIdOk);
    // Advanced was never shown: it writes nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"RF Network checked", "System Parameters ok ",
                                             "RF Network ok corvex", "Home Networking ok "}));
}

TEST_F(PropertySheetViewTest, EscapeInAPageFieldCancelsTheSheet) {
    const int result = run([&](PropertySheetView& view) {
        clickTab(view, 1);
        QLineEdit* edit = field(view, rf);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_EQ(result, desktop::kIdCancel);
    EXPECT_EQ(log, (std::vector<std::string>{"System Parameters shown first",
                                             "System Parameters checked", "RF Network shown first",
                                             "System Parameters cancel", "RF Network cancel"}));
}

}  // namespace
}  // namespace corvex::qt
