#include "UReplace/gui/TReplaceForm.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include "Elastic/gui/DockLayout.h"
#include "RTS/ReplaceList.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "Utils/Utils.h"
#include "settings/IniFile.h"
#include "settings/gui/FormStorageQt.h"

namespace {

const char* const kCaption = "Редактор подстоновок и лотов.";

// The worked example of the list: a substitution line and a lot line.
const char* const kMemoHint =
    "Пример строки подстановок: Все перечисленные до \";\" подставляются как 002\n"
    "$Z,AS,P,075,121,A=002;PP=003;\n"
    "@ABC,DEF=10;XYZ=1;\n"
    "Строка лотов: бумагам ABC и DEF назначается лот 10, бумаге XYZ - лот 1";

// A 25 x 25 picture button; its tooltip is its accessible name.
QToolButton* PictureButton(const char* name, const char* hint, QStyle::StandardPixmap icon,
                           QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(QString::fromUtf8(hint));
  b->setAccessibleName(QString::fromUtf8(hint));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(16, 16));
  b->setAutoRaise(true);
  b->setFixedSize(25, 25);
  return b;
}

}  // namespace

TReplaceForm::TReplaceForm(std::string settingsPath, ReplaceEditorHooks hooks)
    : QWidget(nullptr), settingsPath_(std::move(settingsPath)), hooks_(std::move(hooks)) {
  // Not a child of the main window: disabling that one (a progress window
  // does) leaves the editor usable.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("ReplaceForm");
  setAccessibleName(QString::fromUtf8(kCaption));
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(QFont("MS Sans Serif", 8));

  auto* dock = new DockLayout(this);

  Panel1 = new TPanel(this);
  Panel1->setObjectName("Panel1");
  Panel1->setAccessibleName("Panel1");
  Panel1->setBevelOuter(TBevelCut::bvNone);
  Panel1->setBevelInner(TBevelCut::bvLowered);
  dock->addWidget(Panel1, Dock::Top, 35);
  SaveBtn = PictureButton("SaveBtn", "Сохранить", QStyle::SP_DialogSaveButton, Panel1);
  SaveBtn->move(5, 5);
  EraseBtn = PictureButton("EraseBtn", "Очистить", QStyle::SP_DialogResetButton, Panel1);
  EraseBtn->move(35, 5);

  ReplaceMemo = new QPlainTextEdit(this);
  ReplaceMemo->setObjectName("ReplaceMemo");
  ReplaceMemo->setAccessibleName("Лист подстановок и лотов");
  ReplaceMemo->setAccessibleDescription(QString::fromUtf8(kMemoHint));
  ReplaceMemo->setToolTip(QString::fromUtf8(kMemoHint));
  QFont memoFont("Arial");
  memoFont.setBold(true);
  memoFont.setPixelSize(13);
  ReplaceMemo->setFont(memoFont);
  ReplaceMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // wrapped on screen only
  dock->addWidget(ReplaceMemo, Dock::Fill);

  setGeometry(264, 145, 442, 259);
  FormStorage1 = new FormStorageQt(this, "TReplaceForm", settingsPath_);
  FormStorage1->SetHandlers([this](const rts::IniFile* settings) { FormShow(settings); },
                            [this] { FormClose(); });
  FormStorage1->SetClosing([this] { return ListToKeep(); });

  connect(ReplaceMemo, &QPlainTextEdit::textChanged, this, [this] { ReplaceMemoChange(); });
  connect(SaveBtn, &QToolButton::clicked, this, [this] { SaveBtnClick(); });
  connect(EraseBtn, &QToolButton::clicked, this, [this] { EraseBtnClick(); });
}

TReplaceForm::~TReplaceForm() {
  if (FormStorage1) FormStorage1->SaveOnDestroy();
}

// ---------------------------------------------------------------------------
// The text box as list lines.

std::vector<std::string> TReplaceForm::MemoLines() const {
  return rts::SplitLines(rts::Utf8ToCp1251(ReplaceMemo->toPlainText().toStdString()));
}

void TReplaceForm::SetMemoLines(const std::vector<std::string>& lines) {
  QStringList parts;
  for (const std::string& line : lines) parts << QString::fromStdString(rts::Cp1251ToUtf8(line));
  ReplaceMemo->setPlainText(parts.join(QChar('\n')));
}

// ---------------------------------------------------------------------------
// Showing and closing.

void TReplaceForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormStorage1->Shown(event);  // restores the placement, then FormShow
}

void TReplaceForm::FormShow(const rts::IniFile* settings) {
  std::vector<std::string> lines;
  if (settings) rts::ReadListSection(*settings, rts::kReplaceListSection, lines);
  SetMemoLines(lines);
  MemoChanged = false;  // loading the text has set it
}

void TReplaceForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  FormStorage1->Closed(event);  // asks about the list, saves, then FormClose
}

FormStorageQt::AlsoSave TReplaceForm::ListToKeep() {
  if (!MemoChanged || !rts::QuestionMess("Сохранить изменения?")) return {};
  return [lines = MemoLines()](rts::IniFile& ini) { rts::WriteListSection(ini, rts::kReplaceListSection, lines); };
}

void TReplaceForm::FormClose() {
  // The opener forgets this editor: its next press opens a fresh one.
  if (hooks_.closed) hooks_.closed();
}

// ---------------------------------------------------------------------------
// The text box and the two buttons.

void TReplaceForm::ReplaceMemoChange() { MemoChanged = true; }

std::unique_ptr<rts::IniFile> TReplaceForm::StoreList() {
  try {
    return std::make_unique<rts::IniFile>(rts::UpdateSettingsFile(settingsPath_, [this](rts::IniFile& ini) {
      rts::WriteListSection(ini, rts::kReplaceListSection, MemoLines());
    }));
  } catch (const std::runtime_error& e) {
    rts::ErrorMess(e.what());
    return nullptr;
  }
}

void TReplaceForm::SaveBtnClick() {
  // Saved whether or not the text parses: the editor does not validate.
  const std::unique_ptr<rts::IniFile> stored = StoreList();
  if (!stored) return;  // not saved: the text stays changed
  MemoChanged = false;
  if (hooks_.saved) hooks_.saved(MemoLines());
}

void TReplaceForm::EraseBtnClick() {
  if (!rts::QuestionMess("Очистить поле?")) return;
  ReplaceMemo->clear();
  MemoChanged = true;  // also when the box was empty already
}

// ---------------------------------------------------------------------------
// The opener's calls.

QPointer<TReplaceForm> OpenReplaceEditor(const std::string& settingsPath, ReplaceEditorHooks hooks) {
  auto* editor = new TReplaceForm(settingsPath, std::move(hooks));
  editor->show();
  return editor;
}

void CloseReplaceEditor(const QPointer<TReplaceForm>& editor) {
  // Closing tells the opener, which may clear the very pointer given.
  if (TReplaceForm* e = editor.data()) {
    e->close();
    delete e;
  }
}

void DeleteReplaceEditor(const QPointer<TReplaceForm>& editor) { delete editor.data(); }
