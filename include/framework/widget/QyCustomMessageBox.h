#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QMessageBox>
#include <QString>

#include "framework/vxCommonGlobal.h"
#include "framework/widget/VxShadowWindow.h"

class QAbstractButton;
class QGridLayout;
class QLabel;
class QPushButton;

// A modal message dialog in the style of the shadowed frameless windows: an icon, a message (or
// a widget in its place) and a row of standard buttons, in a 10-pixel shadow with only a close
// button in the title bar and no resizing. The static show operations run one box of a kind
// and answer the standard button chosen (NoButton when it was closed without one).
class VXCOMMON_EXPORT QyCustomMessageBox : public VxShadowWindow<QDialog> {
  Q_OBJECT

 public:
  explicit QyCustomMessageBox(QWidget* parent = nullptr, const QString& title = tr("Tip"),
                              const QString& text = QString(), QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                              QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
  ~QyCustomMessageBox() override;

  void setTitle(const QString& title);
  void setText(const QString& text);
  // The icon from an image file or resource path.
  void setIcon(const QString& path);
  // Shows widget in place of the message.
  void addWidget(QWidget* widget);
  // Makes one of the box's own buttons the default (and gives it the focus); any other button
  // changes nothing.
  void setDefaultButton(QPushButton* button);
  void setDefaultButton(QMessageBox::StandardButton button);

  QDialogButtonBox* buttonBox() const;
  QAbstractButton* clickedButton() const;
  // The message label ("messageTextLabel"), not the title bar's.
  QLabel* titleLabel() const;
  QMessageBox::StandardButton standardButton(QAbstractButton* button) const;

  // Style sheets for the buttons of a kind and for the title bar's title, used by every box
  // constructed afterwards.
  static void setButtonStyleSheet(QDialogButtonBox::StandardButton button, const QString& styleSheet);
  static void setTitleStyleSheet(const QString& styleSheet);

  static QMessageBox::StandardButton showInformation(QWidget* parent, const QString& title, const QString& text,
                                                     QMessageBox::StandardButton button = QMessageBox::Ok);
  static QMessageBox::StandardButton showSuccess(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
  static QMessageBox::StandardButton showQuestion(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                         QMessageBox::No,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
  static QMessageBox::StandardButton showWarning(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
  static QMessageBox::StandardButton showCritical(QWidget* parent, const QString& title, const QString& text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
  static QMessageBox::StandardButton showError(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::Ok);
  // The text labels a check box in place of the message. Yes when Yes is clicked with the box
  // ticked, No when Yes is clicked with it clear, Cancel for anything else.
  static QMessageBox::StandardButton showCheckBoxQuestion(QWidget* parent, const QString& title, const QString& text,
                                                          QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                                 QMessageBox::No,
                                                          QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

 private slots:
  void onButtonClicked(QAbstractButton* button);

 private:
  void initStyle();
  void translateUI();
  int execReturnCode(QAbstractButton* button);
  static QMessageBox::StandardButton showBox(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton, const QString& icon);

  QLabel* m_iconLabel = nullptr;
  QLabel* m_messageLabel = nullptr;
  QGridLayout* m_gridLayout = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  QAbstractButton* m_clickedButton = nullptr;
  QPushButton* m_defaultButton = nullptr;

  static QHash<QDialogButtonBox::StandardButton, QString> m_buttonsStyleSheet;
  static QString m_titleStyleSheet;
};
