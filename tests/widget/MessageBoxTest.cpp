/*
 * Tests the message box through its static show operations, which block in a modal run until the
 * box closes, and through boxes constructed directly. For a modal run, a callback is queued with
 * whenShown first. The show operation is then called, the callback inspects and closes the box
 * from inside that run, and the returned button is checked last. The helpers at the top recognise
 * the icon by pixels and list the button texts, and a table of kinds lets one test body cover the
 * show operations that share a signature.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "MessageBoxDriver.h"
#include "WidgetTest.h"
#include "framework/widget/QyCustomMessageBox.h"
#include "framework/widget/VxTitleBar.h"

namespace {

using namespace widgettest;
using Button = QMessageBox::StandardButton;

// Finds the icon by its look: a label of exactly 35 x 35 that scales its contents. Returns null
// when no label fits, which showsIcon turns into a plain false.
QLabel* iconLabel(QyCustomMessageBox* box) {
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->size() == QSize(35, 35) && label->hasScaledContents()) return label;
  }
  return nullptr;
}

bool showsIcon(QyCustomMessageBox* box, const QString& resource) {
  QLabel* label = iconLabel(box);
  if (!label) return false;
  // Both images are brought to one format because QImage equality also depends on the format. The
  // label scales only when painting, so its pixmap still has the size of the source picture.
  const QImage want = QImage(resource).convertToFormat(QImage::Format_ARGB32);
  // An unreadable resource gives a null image, and two null images compare equal, so without this
  // check a wrong path could match a label that has no picture.
  return !want.isNull() && label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32) == want;
}

QStringList buttonTexts(QyCustomMessageBox* box) {
  QStringList texts;
  // The order of buttons in a QDialogButtonBox follows the platform's layout, so the texts are
  // sorted to compare the same everywhere.
  for (QAbstractButton* b : box->buttonBox()->buttons()) texts << b->text();
  texts.sort();
  return texts;
}

using ShowFn = std::function<Button(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons)>;

// One row of the table: a label for failure traces, a call brought to the common signature, and
// the resource path of the icon expected in the box.
struct Kind {
  const char* name;
  ShowFn show;
  const char* icon;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> list = {
      {"information",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         // This operation takes a single button instead of a set, so the flags are cast back to
         // one enum value. That is a real button only if the caller passes exactly one flag.
         return QyCustomMessageBox::showInformation(p, t, x, Button(int(b)));
       },
       ":/images/informationBlue_48.png"},
      {"success",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         return QyCustomMessageBox::showSuccess(p, t, x, b, QMessageBox::Ok);
       },
       ":/images/successGreen_48.png"},
      {"question",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         return QyCustomMessageBox::showQuestion(p, t, x, b, QMessageBox::Ok);
       },
       ":/images/questionBlue_48.png"},
      {"warning",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         return QyCustomMessageBox::showWarning(p, t, x, b, QMessageBox::Ok);
       },
       ":/images/warningYellow_48.png"},
      {"critical",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         // The expected picture is the one of the warning row, so the icon check does not tell
         // these two kinds apart.
         return QyCustomMessageBox::showCritical(p, t, x, b, QMessageBox::Ok);
       },
       ":/images/warningYellow_48.png"},
      {"error",
       [](QWidget* p, const QString& t, const QString& x, QMessageBox::StandardButtons b) {
         return QyCustomMessageBox::showError(p, t, x, b, QMessageBox::Ok);
       },
       ":/images/errorRed_48.png"},
  };
  return list;
}

class MessageBoxTest : public WidgetTest {};

TEST_F(MessageBoxTest, EachKindShowsItsIconTextsAndButtonsAndAnswersTheButtonClicked) {
  for (const Kind& kind : kinds()) {
    // The information box has one button; the others a row of them.
    const bool single = std::string(kind.name) == "information";
    // The information kind is run once per button and the other five kinds once for each of four
    // buttons: 2 + 5 * 4 = 22 modal runs.
    const std::vector<Button> buttons =
        single ? std::vector<Button>{QMessageBox::Ok, QMessageBox::Cancel}
               : std::vector<Button>{QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    for (Button clicked : buttons) {
      SCOPED_TRACE(std::string(kind.name) + " clicking " + std::to_string(int(clicked)));
      const QMessageBox::StandardButtons offered =
          single ? QMessageBox::StandardButtons(clicked)
                 : QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      bool checked = false;
      // Must be queued before the show call, which does not return until the box closes. Capturing
      // locals by reference works because the callback runs while that call is still on the stack.
      whenShown([&](QyCustomMessageBox* box) {
        EXPECT_TRUE(showsIcon(box, QString::fromLatin1(kind.icon)));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("播放提示"));
        EXPECT_EQ(box->titleLabel()->text(), QStringLiteral("确定要继续吗？"));
        EXPECT_EQ(box->titleBar()->titleLabel()->text(), QStringLiteral("播放提示"));
        EXPECT_FALSE(box->titleBar()->minimizeButton()->isVisible());
        EXPECT_FALSE(box->titleBar()->maximizeButton()->isVisible());
        EXPECT_TRUE(box->titleBar()->closeButton()->isVisible());
        EXPECT_TRUE(box->isModal());
        const QStringList want = single ? QStringList{clicked == QMessageBox::Ok ? "Ok" : "Cancel"}
                                        : QStringList{"Cancel", "No", "Ok", "Yes"};
        EXPECT_EQ(buttonTexts(box), want);
        checked = true;
        // Comes last because the click ends the modal run.
        box->buttonBox()->button(QDialogButtonBox::StandardButton(int(clicked)))->click();
      });
      EXPECT_EQ(kind.show(nullptr, QStringLiteral("播放提示"), QStringLiteral("确定要继续吗？"), offered), clicked);
      // Proves that the expectations inside the callback were really reached.
      EXPECT_TRUE(checked);
      EXPECT_EQ(shownBox(), nullptr);
    }
  }
}

TEST_F(MessageBoxTest, ClosedWithoutAClickAnswersNoButton) {
  const struct {
    const char* how;
    std::function<void(QyCustomMessageBox*)> close;
  } ways[] = {
      {"title bar close button", [](QyCustomMessageBox* box) { box->titleBar()->closeButton()->click(); }},
      {"Escape",
       [](QyCustomMessageBox* box) {
         // sendEvent delivers synchronously and does not take ownership, so the event can live on
         // the stack.
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(box, &key);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    whenShown(way.close);
    // Yes is the default button here, yet closing must not report it as the answer.
    EXPECT_EQ(QyCustomMessageBox::showQuestion(nullptr, "t", "x", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::NoButton);
  }
}

// Yes only confirms; the tick then decides between Yes and No. Another button or closing gives
// Cancel, ticked or not: tick plus No is Cancel, while no tick plus Yes is No.
TEST_F(MessageBoxTest, CheckBoxQuestionAnswersFromTheCheckBoxWhenYesIsClicked) {
  const struct {
    bool tick;
    int click;  // a standard button, or 0 for the title bar's close button
    Button want;
  } cases[] = {
      {true, QMessageBox::Yes, QMessageBox::Yes},   {false, QMessageBox::Yes, QMessageBox::No},
      {true, QMessageBox::No, QMessageBox::Cancel}, {false, QMessageBox::No, QMessageBox::Cancel},
      {true, QMessageBox::Ok, QMessageBox::Cancel}, {true, 0, QMessageBox::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick << " click " << c.click);
    whenShown([&](QyCustomMessageBox* box) {
      EXPECT_TRUE(showsIcon(box, ":/images/questionBlue_48.png"));
      EXPECT_FALSE(box->titleLabel()->isVisible());
      auto* checkBox = box->findChild<QCheckBox*>();
      ASSERT_NE(checkBox, nullptr);
      EXPECT_EQ(checkBox->text(), QStringLiteral("不再提示"));
      EXPECT_TRUE(checkBox->isVisible());
      EXPECT_FALSE(checkBox->isChecked());
      if (c.tick) checkBox->click();
      if (c.click) {
        box->buttonBox()->button(QDialogButtonBox::StandardButton(c.click))->click();
      } else {
        box->titleBar()->closeButton()->click();
      }
    });
    EXPECT_EQ(QyCustomMessageBox::showCheckBoxQuestion(nullptr, "t", QStringLiteral("不再提示"),
                                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok,
                                                       QMessageBox::Yes),
              c.want);
  }
}

TEST_F(MessageBoxTest, BoxWhoseParentGoesDuringItsRunIsNotUsedAgain) {
  auto* parent = new QWidget;
  parent->show();
  QPointer<QyCustomMessageBox> seen;
  whenShown([&](QyCustomMessageBox* box) {
    // The guarded pointer turns null when the box is destroyed, so the check after the run never
    // touches a dead object.
    seen = box;
    delete parent;  // takes the box with it
  });
  EXPECT_EQ(QyCustomMessageBox::showWarning(parent, "t", "x"), QMessageBox::NoButton);
  EXPECT_TRUE(seen.isNull());

  parent = new QWidget;
  parent->show();
  // The lambda refers to the variable, so it deletes the second parent. With the box gone the
  // check box question answers Cancel, where showWarning answered NoButton.
  whenShown([&](QyCustomMessageBox*) { delete parent; });
  EXPECT_EQ(QyCustomMessageBox::showCheckBoxQuestion(parent, "t", "x"), QMessageBox::Cancel);
}

TEST_F(MessageBoxTest, ConstructedBoxDefaultsAndDefaultButton) {
  QWidget parent;
  parent.setWindowIcon(QIcon(QStringLiteral(":/images/logo.jpg")));
  // Declared after its parent so that it is destroyed first and leaves the parent's child list;
  // otherwise the parent would delete an object on the stack.
  QyCustomMessageBox box(&parent, QStringLiteral("Tip"), QStringLiteral("<a href=\"http://127.0.0.1/\">x</a>"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  EXPECT_TRUE(showsIcon(&box, ":/Images/information"));
  EXPECT_EQ(box.titleLabel()->objectName(), "messageTextLabel");
  EXPECT_TRUE(box.titleLabel()->openExternalLinks());
  EXPECT_FALSE(box.windowIcon().isNull());
  EXPECT_EQ(box.clickedButton(), nullptr);
  EXPECT_TRUE(box.buttonBox()->button(QDialogButtonBox::No)->isDefault());
  EXPECT_FALSE(box.buttonBox()->button(QDialogButtonBox::Yes)->isDefault());

  // A button that is not the box's own changes nothing.
  QPushButton stranger;
  box.setDefaultButton(&stranger);
  // Cancel was not offered to this box, so No stays the default.
  box.setDefaultButton(QMessageBox::Cancel);
  EXPECT_FALSE(stranger.isDefault());
  EXPECT_TRUE(box.buttonBox()->button(QDialogButtonBox::No)->isDefault());
  box.setDefaultButton(QMessageBox::Yes);
  EXPECT_TRUE(box.buttonBox()->button(QDialogButtonBox::Yes)->isDefault());

  // A default that is not among the buttons sets none.
  QyCustomMessageBox cancelOnly(nullptr, "t", "x", QMessageBox::Cancel, QMessageBox::Ok);
  ASSERT_EQ(cancelOnly.buttonBox()->buttons().size(), 1);
  EXPECT_EQ(cancelOnly.buttonBox()->buttons().first()->text(), "Cancel");
  EXPECT_FALSE(cancelOnly.buttonBox()->button(QDialogButtonBox::Cancel)->isDefault());

  auto* extra = new QLabel(QStringLiteral("extra"));
  box.addWidget(extra);
  // A child widget counts as visible only when its ancestors are shown too, so the parent is shown
  // before the box.
  parent.show();
  box.show();
  EXPECT_FALSE(box.titleLabel()->isVisible());
  EXPECT_TRUE(extra->isVisible());
  box.setIcon(QStringLiteral(":/images/errorRed_48.png"));
  EXPECT_TRUE(showsIcon(&box, ":/images/errorRed_48.png"));
}

// The style sheets are static settings picked up by boxes built later: the box built before the
// change keeps its look, and Cancel is untouched by the style set for Ok.
TEST_F(MessageBoxTest, StyleSheetsApplyToBoxesBuiltAfterwards) {
  QyCustomMessageBox before(nullptr, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  const QString okStyle = QStringLiteral("QPushButton { color: #ff6f00; }");
  const QString titleStyle = QStringLiteral("QLabel { color: #4baeeb; }");
  QyCustomMessageBox::setButtonStyleSheet(QDialogButtonBox::Ok, okStyle);
  QyCustomMessageBox::setTitleStyleSheet(titleStyle);
  QyCustomMessageBox after(nullptr, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(after.buttonBox()->button(QDialogButtonBox::Ok)->styleSheet(), okStyle);
  EXPECT_EQ(after.buttonBox()->button(QDialogButtonBox::Cancel)->styleSheet(), QString());
  EXPECT_EQ(after.titleBar()->titleLabel()->styleSheet(), titleStyle);
  EXPECT_EQ(before.buttonBox()->button(QDialogButtonBox::Ok)->styleSheet(), QString());
  EXPECT_EQ(before.titleBar()->titleLabel()->styleSheet(), QString());
  // The settings outlast the boxes, so they are put back here to keep them from reaching tests
  // that run later in the same process.
  QyCustomMessageBox::setButtonStyleSheet(QDialogButtonBox::Ok, QString());
  QyCustomMessageBox::setTitleStyleSheet(QString());
}

}  // namespace
