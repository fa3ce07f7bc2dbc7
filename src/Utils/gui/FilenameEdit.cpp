/*
 * A composite widget: a line edit plus a browse button that opens a file dialog. Any dialog runner
 * that is set replaces the dialog. The result goes out through afterDialog first and then, when
 * accepted, into the edit, which raises textChanged.
 */
#include "Utils/gui/FilenameEdit.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "Utils/Text1251.h"
#include "Utils/Utils.h"
#include "Utils/gui/FrontWindow.h"

TFilenameEdit::TFilenameEdit(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("FileName");
  layout->addWidget(edit_);
  button_ = new QToolButton(this);
  button_->setObjectName("BrowseButton");
  button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  button_->setAccessibleName("Выбрать файл");
  button_->setToolTip("Выбрать файл");
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_);
  setFocusProxy(edit_);
  // The edit's signal is forwarded, so a name set by browse reaches listeners the same way as
  // typing.
  connect(edit_, &QLineEdit::textChanged, this, &TFilenameEdit::textChanged);
  connect(button_, &QToolButton::clicked, this, &TFilenameEdit::browse);
}

QString TFilenameEdit::text() const { return edit_->text(); }
void TFilenameEdit::setText(const QString& text) { edit_->setText(text); }

bool TFilenameEdit::event(QEvent* event) {
  // The text part answers to the field's accessible name.
  if (event->type() == QEvent::Polish && edit_->accessibleName().isEmpty())
    edit_->setAccessibleName(accessibleName().isEmpty() ? objectName() : accessibleName());
  return QWidget::event(event);
}

void TFilenameEdit::browse() {
  QString name = text();
  bool accepted = false;
  if (runner_) {
    // The runner alone decides the outcome, and no dialog is shown.
    accepted = runner_(this, name);
  } else {
    // A quoted name loses its quotes by the rule the program reads it with.
    QString start = name.trimmed();
    if (start.startsWith('"'))
      start = QString::fromStdString(rts::Cp1251ToUtf8(rts::UnquoteFileName(rts::Utf8ToCp1251(start.toStdString()))));
    // In front of every window of the tool, the focus given back on closing.
    FocusReturn focus;
    QFileDialog dialog(FrontWindow(this), title_, QFileInfo(start).path(), filter_);
    if (!start.isEmpty()) dialog.selectFile(start);
    if (save_) {
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // With AnyFile, a name that does not exist yet is accepted. The overwrite question is not
      // asked here.
      dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
      dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // A dialog accepted without any selected file counts as not accepted.
    accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (accepted) name = dialog.selectedFiles().first();
  }
  // The signal goes out before setText, so handlers see the result before the textChanged that
  // follows.
  emit afterDialog(name, accepted);
  if (accepted) setText(name);
}
