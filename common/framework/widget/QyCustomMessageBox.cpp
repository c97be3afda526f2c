/*
 * Builds message boxes with an icon beside a text, or beside a widget put in its place, above a
 * row of standard buttons. The static show functions create a box, run exec and turn the outcome
 * into a button value; all but the check box variant go through showBox. During the run a click
 * travels from the button box to onButtonClicked, which stores the button and ends the dialog. The
 * style sheets are static and are read while a box is being constructed, so they must be set
 * before the box is made.
 */
#include "framework/widget/QyCustomMessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include "framework/widget/VxFramelessHelper.h"
#include "framework/widget/VxTitleBar.h"

namespace {

constexpr int kShadowWidth = 10;
const QSize kIconSize(35, 35);
constexpr int kSpacing = 10;
constexpr int kContentMargin = 10;
// exec's answer when the dialog could not run.
constexpr int kExecFailed = -1;

const char kDefaultIcon[] = ":/Images/information";
const char kInformationIcon[] = ":/images/informationBlue_48.png";
const char kSuccessIcon[] = ":/images/successGreen_48.png";
const char kQuestionIcon[] = ":/images/questionBlue_48.png";
const char kWarningIcon[] = ":/images/warningYellow_48.png";
const char kErrorIcon[] = ":/images/errorRed_48.png";

}  // namespace

QHash<QDialogButtonBox::StandardButton, QString> QyCustomMessageBox::m_buttonsStyleSheet;
QString QyCustomMessageBox::m_titleStyleSheet;

QyCustomMessageBox::QyCustomMessageBox(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
    : VxShadowWindow<QDialog>(false, kShadowWidth, parent) {
  if (parent) QWidget::setWindowIcon(parent->windowIcon());
  setWindowTitle(title);
  // The base constructor switches resizing on, so it has to be switched off after it. Moving by
  // the title bar stays possible.
  setResizable(false);
  titleBar()->setMinimumVisible(false);
  titleBar()->setMaximumVisible(false);

  // Must exist before setDefaultButton, initStyle and translateUI run, because all three look
  // their buttons up in it.
  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), this);
  setDefaultButton(defaultButton);

  m_iconLabel = new QLabel(this);
  m_messageLabel = new QLabel(this);
  initStyle();

  m_iconLabel->setPixmap(QPixmap(QLatin1String(kDefaultIcon)));
  m_iconLabel->setFixedSize(kIconSize);
  // Any picture is scaled to the fixed 35 by 35 label, so setIcon accepts images of other sizes
  // without disturbing the layout.
  m_iconLabel->setScaledContents(true);

  m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_messageLabel->setObjectName(QStringLiteral("messageTextLabel"));
  m_messageLabel->setOpenExternalLinks(true);
  m_messageLabel->setText(text);

  auto* content = new QWidget(this);
  m_gridLayout = new QGridLayout(content);
  m_gridLayout->addWidget(m_iconLabel, 0, 0, 2, 1, Qt::AlignTop);
  m_gridLayout->addWidget(m_messageLabel, 0, 1, 2, 1);
  // Icon and message both span rows 0 and 1, so rowCount() is 2 here and the buttons land in row 2
  // across both columns. On the still empty grid rowCount() would be 1, and the buttons would
  // overlap the other two.
  m_gridLayout->addWidget(m_buttonBox, m_gridLayout->rowCount(), 0, 1, 2);
  m_gridLayout->setSizeConstraint(QLayout::SetNoConstraint);
  m_gridLayout->setHorizontalSpacing(kSpacing);
  m_gridLayout->setVerticalSpacing(kSpacing);
  m_gridLayout->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
  clientLayout()->addWidget(content);

  translateUI();
  connect(m_buttonBox, &QDialogButtonBox::clicked, this, &QyCustomMessageBox::onButtonClicked);
}

QyCustomMessageBox::~QyCustomMessageBox() = default;

void QyCustomMessageBox::setTitle(const QString& title) { setWindowTitle(title); }

void QyCustomMessageBox::setText(const QString& text) { m_messageLabel->setText(text); }

void QyCustomMessageBox::setIcon(const QString& path) { m_iconLabel->setPixmap(QPixmap(path)); }

// Puts the widget in the message label's cell. The label stays in the grid but hidden, so a later
// setText changes nothing the user sees. The layout makes the widget a descendant of the box,
// which then deletes it. A second call would lay another widget over the first.
void QyCustomMessageBox::addWidget(QWidget* widget) {
  m_messageLabel->hide();
  m_gridLayout->addWidget(widget, 0, 1, 2, 1);
}

// Null and buttons that are not in this box's row are ignored, which leaves an earlier default in
// place.
void QyCustomMessageBox::setDefaultButton(QPushButton* button) {
  if (!button || !m_buttonBox->buttons().contains(button)) return;
  m_defaultButton = button;
  button->setDefault(true);
  button->setFocus();
}

// Both enums give the same button the same value, so the cast loses nothing. A kind the box does
// not have, or NoButton, is looked up as null and ignored by the overload above.
void QyCustomMessageBox::setDefaultButton(QMessageBox::StandardButton button) {
  setDefaultButton(m_buttonBox->button(QDialogButtonBox::StandardButton(int(button))));
}

QDialogButtonBox* QyCustomMessageBox::buttonBox() const { return m_buttonBox; }

// The button belongs to the box, so the pointer must not be used once the box is deleted.
QAbstractButton* QyCustomMessageBox::clickedButton() const { return m_clickedButton; }

// Returns the label with the message text. The label in the title bar is a different one, reached
// through titleBar()->titleLabel().
QLabel* QyCustomMessageBox::titleLabel() const { return m_messageLabel; }

QMessageBox::StandardButton QyCustomMessageBox::standardButton(QAbstractButton* button) const {
  return QMessageBox::StandardButton(int(m_buttonBox->standardButton(button)));
}

// Keeps one style per button kind: a second call for the same kind replaces the first. Boxes
// already built keep the look they have.
void QyCustomMessageBox::setButtonStyleSheet(QDialogButtonBox::StandardButton button, const QString& styleSheet) {
  m_buttonsStyleSheet.insert(button, styleSheet);
}

void QyCustomMessageBox::setTitleStyleSheet(const QString& styleSheet) { m_titleStyleSheet = styleSheet; }

// Styles registered for kinds that this box does not show are skipped, so one shared table can
// serve boxes with different buttons.
void QyCustomMessageBox::initStyle() {
  for (auto it = m_buttonsStyleSheet.cbegin(); it != m_buttonsStyleSheet.cend(); ++it) {
    if (QPushButton* button = m_buttonBox->button(it.key())) button->setStyleSheet(it.value());
  }
  titleBar()->titleLabel()->setStyleSheet(m_titleStyleSheet);
}

// These four kinds get their text from this class's translations; another kind, such as Close,
// keeps the text Qt gives it.
void QyCustomMessageBox::translateUI() {
  const struct {
    QDialogButtonBox::StandardButton kind;
    QString text;
  } texts[] = {{QDialogButtonBox::Yes, tr("Yes")},
               {QDialogButtonBox::No, tr("No")},
               {QDialogButtonBox::Ok, tr("Ok")},
               {QDialogButtonBox::Cancel, tr("Cancel")}};
  for (const auto& entry : texts) {
    if (QPushButton* button = m_buttonBox->button(entry.kind)) button->setText(entry.text);
  }
}

// The dialog's result code is the enum value of the button, so Ok ends exec with 1024. Closing
// without a click ends it with QDialog::Rejected, which is 0 and so the same number as NoButton.
int QyCustomMessageBox::execReturnCode(QAbstractButton* button) { return int(standardButton(button)); }

// The button is stored before done(), because done() ends exec's loop and the code after exec
// reads clickedButton().
void QyCustomMessageBox::onButtonClicked(QAbstractButton* button) {
  m_clickedButton = button;
  done(execReturnCode(button));
}

// Boxes run on the heap under a guard: one whose parent goes away during the run is deleted
// with it, and then counts as closed without a click.
QMessageBox::StandardButton QyCustomMessageBox::showBox(QWidget* parent, const QString& title, const QString& text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton,
                                                        const QString& icon) {
  QPointer<QyCustomMessageBox> box = new QyCustomMessageBox(parent, title, text, buttons, defaultButton);
  box->m_iconLabel->setPixmap(QPixmap(icon));
  const int code = box->exec();
  if (!box) return QMessageBox::NoButton;
  // The answer is worked out before the delete, since the clicked button dies with the box. A run
  // that could not start is reported as Cancel, so the caller does not take it for consent.
  const QMessageBox::StandardButton result =
      code == kExecFailed ? QMessageBox::Cancel : box->standardButton(box->clickedButton());
  delete box;
  return result;
}

QMessageBox::StandardButton QyCustomMessageBox::showInformation(QWidget* parent, const QString& title,
                                                                const QString& text,
                                                                QMessageBox::StandardButton button) {
  // The default asked for is Ok whatever button is passed. With Close alone no Ok button is found,
  // and the box simply gets no explicit default.
  return showBox(parent, title, text, button, QMessageBox::Ok, QLatin1String(kInformationIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showSuccess(QWidget* parent, const QString& title, const QString& text,
                                                            QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton defaultButton) {
  return showBox(parent, title, text, buttons, defaultButton, QLatin1String(kSuccessIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showQuestion(QWidget* parent, const QString& title, const QString& text,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton defaultButton) {
  return showBox(parent, title, text, buttons, defaultButton, QLatin1String(kQuestionIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showWarning(QWidget* parent, const QString& title, const QString& text,
                                                            QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton defaultButton) {
  return showBox(parent, title, text, buttons, defaultButton, QLatin1String(kWarningIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showCritical(QWidget* parent, const QString& title, const QString& text,
                                                             QMessageBox::StandardButtons buttons,
                                                             QMessageBox::StandardButton defaultButton) {
  return showBox(parent, title, text, buttons, defaultButton, QLatin1String(kWarningIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showError(QWidget* parent, const QString& title, const QString& text,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton) {
  return showBox(parent, title, text, buttons, defaultButton, QLatin1String(kErrorIcon));
}

QMessageBox::StandardButton QyCustomMessageBox::showCheckBoxQuestion(QWidget* parent, const QString& title,
                                                                     const QString& text,
                                                                     QMessageBox::StandardButtons buttons,
                                                                     QMessageBox::StandardButton defaultButton) {
  QPointer<QyCustomMessageBox> box = new QyCustomMessageBox(parent, title, text, buttons, defaultButton);
  box->m_iconLabel->setPixmap(QPixmap(QLatin1String(kQuestionIcon)));
  // The check box carries the question itself, because addWidget hides the label that holds the
  // same text.
  auto* checkBox = new QCheckBox(text, box);
  box->addWidget(checkBox);
  const int code = box->exec();
  // The check box went away with the box, so neither may be touched on this path.
  if (!box) return QMessageBox::Cancel;
  QMessageBox::StandardButton result = QMessageBox::Cancel;
  // Yes confirms the box and the tick then picks the answer: ticked gives Yes, unticked gives No.
  // Clicking No or closing the box gives Cancel, so for the caller No means confirmed without the
  // tick, not refused.
  if (code != kExecFailed && box->standardButton(box->clickedButton()) == QMessageBox::Yes) {
    result = checkBox->isChecked() ? QMessageBox::Yes : QMessageBox::No;
  }
  delete box;
  return result;
}
