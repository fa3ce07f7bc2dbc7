// The main window: its controls, what it creates and frees, the settings it
// keeps, and the navigator's rebinding.  The handlers of each concern live
// in their own files (TRTSForm_Report.cpp, _Selection.cpp, _Export.cpp,
// _Output.cpp, _Check.cpp, _Turnover.cpp).
#include "RTS/gui/TRTSForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>

#include "Elastic/gui/DockLayout.h"
#include "Elastic/gui/TDynamicPanel.h"
#include "Elastic/gui/TFansyGradientCaption.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/GridCommands.h"
#include "RTS/gui/TDBGrid.h"
#include "RTS/gui/TDBNavigator.h"
#include "RTS/gui/TRTSForm_p.h"
#include "RTS/gui/TradeTableModel.h"
#include "UReplace/ReplaceEditor.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"
#include "settings/IniFile.h"
#include "settings/StoredControls.h"
#include "settings/gui/FormStorageQt.h"

namespace {

const QColor kLavender(207, 207, 231);
const QColor kLightGrey(214, 214, 214);

const char* const kCaption = "Торги РТС. Подготовка файла сделок для ДРС.";

TPanel* MakePanel(const char* name, QWidget* parent, const QColor& color, bool lowered) {
  auto* p = new TPanel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setAccessibleName(QString::fromLatin1(name));
  p->setBevelOuter(TBevelCut::bvNone);
  if (lowered) p->setBevelInner(TBevelCut::bvLowered);
  if (color.isValid()) p->setColor(color);
  return p;
}

// A glyph button: its hint is its tool tip, and the hint's first line its
// accessible name.
QToolButton* GlyphButton(const char* name, const QString& hint, QStyle::StandardPixmap icon,
                         QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setToolTip(hint);
  b->setAccessibleName(hint.section('\n', 0, 0));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(18, 18));
  b->setAutoRaise(true);
  b->setFixedSize(27, 27);
  return b;
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAccessibleName(QString(text).replace('\n', ' ').simplified());
  return l;
}

void Place(QWidget* w, int x, int y, int width = -1, int height = -1) {
  QSize s = w->sizeHint();
  w->setGeometry(x, y, width < 0 ? s.width() : width, height < 0 ? s.height() : height);
}

// Navy bold: the window font, bold, in navy.
void MakeNavyBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  p.setColor(QPalette::ButtonText, QColor(0, 0, 128));
  w->setPalette(p);
}

void FillWindowColor(QWidget* w, const QColor& color) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
}

void FillColor(QWidget* w, const QColor& color) {
  FillWindowColor(w, color);
  QPalette p = w->palette();
  p.setColor(QPalette::Button, color);
  w->setPalette(p);
}

TStatusPanels* LavenderStatusBar(const char* name, int height, QWidget* parent) {
  auto* bar = new TStatusPanels(name, {200, 200, 50}, height, parent);
  FillWindowColor(bar, kLavender);
  return bar;
}

// A collapsible panel with a lowered bevel.
TDynamicPanel* FriendPanel(const char* name, QWidget* parent) {
  auto* p = new TDynamicPanel(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setAccessibleName(QString::fromLatin1(name));
  p->setBevelOuter(TBevelCut::bvNone);
  p->setBevelInner(TBevelCut::bvLowered);
  p->setBevelWidth(3);
  return p;
}

// A file name field with its browse button; `caption` names it and titles
// its dialog.
TFilenameEdit* FileNameField(const char* name, const char* caption, const char* filter, QWidget* parent) {
  auto* edit = new TFilenameEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setAccessibleName(caption);
  edit->lineEdit()->setAccessibleName(caption);
  edit->setDialogTitle(caption);
  edit->setFilter(filter);
  return edit;
}

// A mode group: navy bold items on lavender.
TRadioGroup* ModeGroup(const char* name, const QStringList& items, QWidget* parent) {
  auto* group = new TRadioGroup(name, QString(), items, parent);
  group->setAccessibleName(QString::fromLatin1(name));
  MakeNavyBold(group);
  FillColor(group, kLavender);
  return group;
}

// A client account bound of the selection group: its navy label at `x`,
// the field of eight characters beside it.
QLineEdit* AccountBound(const char* name, const char* label, const char* labelName, int x, QGroupBox* group) {
  Place(NavyLabel(label, group, labelName), x, 18);
  auto* edit = new QLineEdit(group);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setAccessibleName(QString(label).replace('\n', "").simplified());
  edit->setMaxLength(8);
  Place(edit, x + 74, 24, 68, 21);
  return edit;
}

void SetupDataGrid(QTableView* grid, const char* name) {
  grid->setObjectName(QString::fromLatin1(name));
  grid->setFont(GridFont());
  grid->setAccessibleName(QString::fromLatin1(name));
  grid->horizontalHeader()->setStyleSheet(
      "QHeaderView::section { background-color: rgb(207,207,231); color: black;"
      " border: none; border-right: 1px solid rgb(128,128,128);"
      " border-bottom: 1px solid rgb(128,128,128); padding: 1px 2px; }");
  grid->verticalHeader()->setStyleSheet(
      "QHeaderView::section { background-color: rgb(207,207,231); color: black;"
      " border: none; border-right: 1px solid rgb(128,128,128);"
      " border-bottom: 1px solid rgb(128,128,128); }");
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->verticalHeader()->setFixedWidth(12);
  grid->horizontalHeader()->setHighlightSections(false);
  // Shift and Ctrl extend the selection over rows to copy (Ctrl+C).
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setTabKeyNavigation(true);
  grid->setWordWrap(false);
}

}  // namespace

TRTSForm::TRTSForm(QWidget* parent, const std::string& settingsPath)
    : QWidget(parent),
      settingsPath_(settingsPath.empty() ? rts::DefaultSettingsPath() : settingsPath),
      lists_(std::make_unique<Lists>()),
      out_(std::make_unique<Output>()),
      turnover_(std::make_unique<Turnover>()) {
  setObjectName("RTSForm");
  setAccessibleName(QString::fromUtf8(kCaption));
  setWindowTitle(QString::fromUtf8(kCaption));
  QFont f = font();
  f.setPointSize(8);
  setFont(f);
  CreateControls();
  setGeometry(212, 148, 717, 526);
  // Once the layout is loaded the settings component attaches itself, then
  // FormCreate runs.
  namespace stored = rts::stored;
  FormStorage1 = new FormStorageQt(this, stored::kSection, settingsPath_);
  FormStorage1->SetHandlers([this](const rts::IniFile* settings) { FormShow(settings); },
                            [this] { FormClose(); });
  FormStorage1->SetStoredValues({
      {stored::kInFileName, InFilenameEdit->lineEdit()},
      {stored::kOutFileName, OutFilenameEdit->lineEdit()},
      {stored::kBrokerAcc, BrokerAccEdit},
      {stored::kMaxClient, MaxClientEdit},
      {stored::kMinClient, MinClientEdit},
      {stored::kTurnoverMode, OborotModeRadioGroup},
      {stored::kWriteMode, WriteModeRadioGroup},
      {stored::kMergeOrders, SqueeseClaineCheckBox},
      {stored::kTradeDate, TorgDateEdit->lineEdit()},
      {stored::kSqueezeClient, SqueeseClientCheckBox},
  });
  FormCreate();
}

TRTSForm::~TRTSForm() {
  // The children go after this body, and focus and events still move while
  // they do: nothing may reach this window's handlers by then.
  QObject::disconnect(focusWatch_);
  for (QObject* watched : {static_cast<QObject*>(Panel1), static_cast<QObject*>(Panel3),
                           static_cast<QObject*>(FriendPanel1), static_cast<QObject*>(FriendPanel2),
                           static_cast<QObject*>(MMVBGrid->viewport()),
                           static_cast<QObject*>(MMVBGrid->horizontalHeader()->viewport()),
                           static_cast<QObject*>(RxDBGrid1)})
    if (watched) watched->removeEventFilter(this);
  // An editor still open goes with the window.
  DeleteReplaceEditor(ReplaceForm);
  // The trade table and the marks go before the grid does.
  MMVBGrid->setModel(nullptr);
  // A record still being edited in the output view is posted; then the
  // views let go of their queries, which go before the grids do.
  out_->view->Close();
  out_->view->SetQuery(nullptr);
  turnover_->grid->SetQuery(nullptr);
  // Destroy: when nothing was saved yet, the settings are saved now.
  if (FormStorage1) FormStorage1->SaveOnDestroy();
}

void TRTSForm::CreateControls() {
  auto* dock = new DockLayout(this);
  auto* caption = new TFansyGradientCaption(this);
  caption->setObjectName("FansyGradientCaption");
  caption->setFormCaption(QString::fromUtf8(kCaption));
  dock->addWidget(caption, Dock::Top, TFansyGradientCaption::CaptionHeight);
  // Docked from the edges inwards: the top bar, the window's status bar
  // (nearer the edge than the lower panel), the lower panel, then the
  // middle fills what is left.
  CreateReportBar(dock);
  StatusBar1 = LavenderStatusBar("StatusBar1", 26, this);
  dock->addWidget(StatusBar1, Dock::Bottom, 26);
  CreateLowerPanel(dock);
  CreateTradeArea(dock);
  // The collapsible panels take their restored sizes once every control is
  // in place.
  for (auto [panel, size] : {std::pair{FriendPanel2, 361}, std::pair{FriendPanel1, 211}}) {
    panel->setSizeRestore(size);
    panel->setSizeMinimized(false);
    panel->Loaded();
  }
  WireControls();
  SetupOutputGrid();
  SetupTurnoverGrid();
  out_->view->BindNavigator();  // OutDataSource at first
}

// The top bar: the show and list buttons and the report file.
void TRTSForm::CreateReportBar(DockLayout* dock) {
  Panel1 = MakePanel("Panel1", this, kLavender, true);
  dock->addWidget(Panel1, Dock::Top, 37);
  OpenBtn = GlyphButton("OpenBtn", "Показать/обновить", QStyle::SP_BrowserReload, Panel1);
  Place(OpenBtn, 5, 5);
  ReplaceListBtn =
      GlyphButton("ReplaceListBtn", "Лист подстановок и лотов", QStyle::SP_FileDialogDetailedView, Panel1);
  Place(ReplaceListBtn, 34, 5);
  auto* inLabel = NavyLabel("Входной файл", Panel1, "Label1");
  Place(inLabel, 72, 11);
  InFilenameEdit = FileNameField("InFilenameEdit", "Входной файл",
                                 "Отчеты (*.txt *.TXT *.gz *.GZ *.zip *.ZIP);;Все файлы (*)", Panel1);
  Place(InFilenameEdit, inLabel->x() + inLabel->sizeHint().width() + 6, 7, 400, 23);
}

// The lower panel: the output file's bar over the output table's view
// (left) and the turnovers (the rest).
void TRTSForm::CreateLowerPanel(DockLayout* dock) {
  auto* fp1 = FriendPanel("FriendPanel1", this);
  fp1->setSingleBorder(true);
  dock->addWidget(fp1, Dock::Bottom, 211);
  FriendPanel1 = fp1;
  CreateOutputFileBar(fp1);
  CreateOutputView(fp1);
  CreateTurnoverView(fp1);
}

// The navigator, the export button and the output file.
void TRTSForm::CreateOutputFileBar(TDynamicPanel* lower) {
  Panel3 = MakePanel("Panel3", lower, kLavender, true);
  lower->dock()->addWidget(Panel3, Dock::Top, 41);
  DBNavigator1 = new TDBNavigator("DBNavigator1", Panel3);
  Place(DBNavigator1, 5, 8);
  ExportBtn = GlyphButton("ExportBtn", "Экспорт отобранных сделок\nв выходной файл",
                          QStyle::SP_DialogSaveButton, Panel3);
  Place(ExportBtn, 252, 7);
  auto* outLabel = NavyLabel("Выходной файл", Panel3, "Label2");
  Place(outLabel, 288, 13);
  OutFilenameEdit =
      FileNameField("OutFilenameEdit", "Выходной файл", "Таблицы dBASE (*.dbf *.DBF);;Все файлы (*)", Panel3);
  // A save-style dialog: a new table is named by browsing, and nothing is
  // asked about overwriting (the export asks its own questions).
  OutFilenameEdit->setSaveDialog(true);
  Place(OutFilenameEdit, outLabel->x() + outLabel->sizeHint().width() + 6, 9, 300, 23);
}

// The output table's view: its options strip (refresh, write mode, the
// squeeze check boxes) over the grid.
void TRTSForm::CreateOutputView(TDynamicPanel* lower) {
  auto* fp2 = FriendPanel("FriendPanel2", lower);
  lower->dock()->addWidget(fp2, Dock::Left, 361);
  FriendPanel2 = fp2;

  Panel6 = MakePanel("Panel6", fp2, kLavender, false);
  Panel6->setCaption("Выходной файл");
  fp2->dock()->addWidget(Panel6, Dock::Top, 51);
  NewDealBtn = GlyphButton("NewDealBtn", "Обновить", QStyle::SP_BrowserReload, Panel6);
  Place(NewDealBtn, 4, 3);
  WriteModeRadioGroup = ModeGroup("WriteModeRadioGroup", {"Сначала", "Дозапись"}, Panel6);
  Panel6->dock()->addWidget(WriteModeRadioGroup, Dock::Right, 96);
  SqueeseClientCheckBox = new QCheckBox("Сжать по клиентам", Panel6);
  SqueeseClientCheckBox->setObjectName("SqueeseClientCheckBox");
  SqueeseClientCheckBox->setAccessibleName("Сжать по клиентам");
  MakeNavyBold(SqueeseClientCheckBox);
  FillColor(SqueeseClientCheckBox, kLavender);
  Place(SqueeseClientCheckBox, 6, 31);
  SqueeseClaineCheckBox = new QCheckBox("\"Сжать\" заявки", Panel6);
  SqueeseClaineCheckBox->setObjectName("SqueeseClaineCheckBox");
  SqueeseClaineCheckBox->setAccessibleName("\"Сжать\" заявки");
  SqueeseClaineCheckBox->setEnabled(false);
  SqueeseClaineCheckBox->setVisible(false);

  RxDBGrid1 = new TDBGrid(fp2);
  SetupDataGrid(RxDBGrid1, "RxDBGrid1");
  fp2->dock()->addWidget(RxDBGrid1, Dock::Fill);
  out_->commands = AddGridCommands(RxDBGrid1, std::make_unique<ShownRows>(RxDBGrid1), fp2->dock());
  RxDBGrid1Find = out_->commands->Strip();
}

// The turnovers: their strip (refresh, mode) over their grid.
void TRTSForm::CreateTurnoverView(TDynamicPanel* lower) {
  Panel4 = MakePanel("Panel4", lower, QColor(), false);
  lower->dock()->addWidget(Panel4, Dock::Fill);
  Panel5 = MakePanel("Panel5", Panel4, kLightGrey, false);
  Panel5->setCaption("Обороты");
  Panel4->dock()->addWidget(Panel5, Dock::Top, 55);
  NewOborotBtn = GlyphButton("NewOborotBtn", "Обновить", QStyle::SP_BrowserReload, Panel5);
  Place(NewOborotBtn, 4, 3);
  OborotModeRadioGroup = ModeGroup("OborotModeRadioGroup", {"По ЦБ", "По счетам"}, Panel5);
  Panel5->dock()->addWidget(OborotModeRadioGroup, Dock::Right, 104);
  ObDBGrid = new TDBGrid(Panel4);  // its indicator marks the current row, as the output grid's
  SetupDataGrid(ObDBGrid, "ObDBGrid");
  ObDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Panel4->dock()->addWidget(ObDBGrid, Dock::Fill);
  turnover_->commands = AddGridCommands(ObDBGrid, std::make_unique<ShownRows>(ObDBGrid), Panel4->dock());
  turnover_->commands->UseOwnMenu();
  ObDBGridFind = turnover_->commands->Strip();
}

// The middle: the selection fields, the trade grid and its status bar.
void TRTSForm::CreateTradeArea(DockLayout* dock) {
  Panel2 = MakePanel("Panel2", this, QColor(), false);
  dock->addWidget(Panel2, Dock::Fill);
  CreateSelectionFields(Panel2);
  StatusBar2 = LavenderStatusBar("StatusBar2", 19, Panel2);
  Panel2->dock()->addWidget(StatusBar2, Dock::Bottom, 19);
  MMVBGrid = new QTableView(Panel2);
  MMVBGrid->setObjectName("MMVBGrid");
  MMVBGrid->setAccessibleName("MMVBGrid");
  tradeModel_ = new TradeTableModel(
      &trades_, [this](size_t row) { return lists_->marked.Contains(row); }, this);
  SetupTradeGrid(MMVBGrid, tradeModel_);
  connect(tradeModel_, &TradeTableModel::reportChanged, this, [this] { ReportFileChanged(); });
  Panel2->dock()->addWidget(MMVBGrid, Dock::Fill);
  tradeCommands_ = AddGridCommands(MMVBGrid, std::make_unique<TradeGridRows>(&trades_), Panel2->dock());
  tradeCommands_->UseOwnMenu();
  MMVBGridFind = tradeCommands_->Strip();
}

GridCommands* TRTSForm::AddGridCommands(QTableView* grid, std::unique_ptr<rts::GridRows> rows, DockLayout* dock) {
  auto* commands = new GridCommands(grid, std::move(rows), dock->parentWidget());
  dock->addWidget(commands->Strip(), Dock::Bottom);  // under the grid, above a status bar docked before
  return commands;
}

// The broker account, the trade date and the client account bounds.
void TRTSForm::CreateSelectionFields(TPanel* middle) {
  Panel7 = MakePanel("Panel7", middle, kLightGrey, true);
  middle->dock()->addWidget(Panel7, Dock::Top, 62);
  auto* brokerLabel = PlainLabel("Код счета брокера\n      в ДРС", Panel7);
  brokerLabel->setObjectName("Label3");
  brokerLabel->setAlignment(Qt::AlignHCenter);
  Place(brokerLabel, 10, 4);
  BrokerAccEdit = new QLineEdit(Panel7);
  BrokerAccEdit->setObjectName("BrokerAccEdit");
  BrokerAccEdit->setAccessibleName("Код счета брокера в ДРС");
  Place(BrokerAccEdit, 10, 34, 120, 21);
  auto* dateLabel = PlainLabel("Дата торгов", Panel7);
  dateLabel->setObjectName("Label4");
  Place(dateLabel, 150, 17);
  TorgDateEdit = new TDateEdit(Panel7);
  TorgDateEdit->setObjectName("TorgDateEdit");
  TorgDateEdit->setAccessibleName("Дата торгов");
  TorgDateEdit->lineEdit()->setAccessibleName("Дата торгов");
  Place(TorgDateEdit, 150, 34, 110, 21);

  GroupBox1 = new QGroupBox("  Выделение сделок  ", Panel7);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setAccessibleName("Выделение сделок");
  FillWindowColor(GroupBox1, kLavender);
  Panel7->dock()->addWidget(GroupBox1, Dock::Right, 313);
  MinClientEdit = AccountBound("MinClientEdit", "Со счета \nклиента...", "Label5", 8, GroupBox1);
  MaxClientEdit = AccountBound("MaxClientEdit", "По счет \nклиента...", "Label6", 160, GroupBox1);
}

// Event filters and the controls' signals to their handlers.
void TRTSForm::WireControls() {
  // The file fields stretch with their panels.
  Panel1->installEventFilter(this);
  Panel3->installEventFilter(this);
  FriendPanel1->installEventFilter(this);
  FriendPanel2->installEventFilter(this);

  connect(OpenBtn, &QToolButton::clicked, this, [this] { OpenBtnClick(); });
  connect(ReplaceListBtn, &QToolButton::clicked, this, [this] { ReplaceListBtnClick(); });
  connect(ExportBtn, &QToolButton::clicked, this, [this] { ExportBtnClick(); });
  connect(NewDealBtn, &QToolButton::clicked, this, [this] { NewDealBtnClick(); });
  connect(MinClientEdit, &QLineEdit::textChanged, this, [this] { MinClientEditChange(); });
  connect(MaxClientEdit, &QLineEdit::textChanged, this, [this] { MaxClientEditChange(); });
  // A double-click anywhere on the grid, title row included, toggles the
  // current row.
  MMVBGrid->viewport()->installEventFilter(this);
  MMVBGrid->horizontalHeader()->viewport()->installEventFilter(this);
  connect(OutFilenameEdit, &TFilenameEdit::textChanged, this, [this] { OutFilenameEditChange(); });
  connect(OutFilenameEdit, &TFilenameEdit::afterDialog, this,
          [this](const QString& name, bool accepted) { OutFilenameEditAfterDialog(name, accepted); });
  RxDBGrid1->installEventFilter(this);
  // Entering and leaving a data grid: the grid or its cell editor gets or
  // loses the focus.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    auto within = [](QWidget* grid, QWidget* w) { return w && (w == grid || grid->isAncestorOf(w)); };
    if (within(RxDBGrid1, old) && !within(RxDBGrid1, now)) RxDBGrid1Exit();
    if (within(RxDBGrid1, now) && !within(RxDBGrid1, old)) RxDBGrid1Enter();
    if (within(ObDBGrid, now) && !within(ObDBGrid, old)) ObDBGridEnter();
  });
}

bool TRTSForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == Panel1 || watched == Panel3)) {
    TFilenameEdit* edit = watched == Panel1 ? InFilenameEdit : OutFilenameEdit;
    auto* panel = static_cast<QWidget*>(watched);
    edit->resize(std::max(60, panel->width() - edit->x() - 8), edit->height());
  } else if (event->type() == QEvent::MouseButtonDblClick &&
             (watched == FriendPanel1 || watched == FriendPanel2)) {
    // A double-click left unhandled by a control inside the panel reaches the
    // panel too; only a double-click on the panel itself collapses it.
    auto* panel = static_cast<QWidget*>(watched);
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (panel->childAt(at)) return true;
  } else if (event->type() == QEvent::MouseButtonDblClick &&
             (watched == MMVBGrid->viewport() || watched == MMVBGrid->horizontalHeader()->viewport())) {
    MMVBGridDblClick();
    return true;
  } else if (event->type() == QEvent::MouseButtonPress &&
             watched == MMVBGrid->viewport() &&
             !MMVBGrid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
    // A click outside the cells (below the last row) leaves the selection as
    // it is, so the row a double-click there toggles stays highlighted.
    return true;
  } else if (event->type() == QEvent::KeyPress && watched == RxDBGrid1) {
    // The grid's own keys: Insert adds a record, Ctrl+Delete deletes one.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
      TDBNavigator::InsertRecord(RxDBGrid1);
      return true;
    }
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      TDBNavigator::DeleteRecord(RxDBGrid1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Creation, showing and closing.

void TRTSForm::FormCreate() { lists_->marked.Clear(); }

void TRTSForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormStorage1->Shown(event);  // restores, then FormShow
}

void TRTSForm::FormShow(const rts::IniFile* settings) {
  ResetTradeGridWidths(MMVBGrid);
  OutFileName = rts::Utf8ToCp1251(OutFilenameEdit->text().toStdString());
  lists_->replace.Clear();
  ReportLoaded = false;
  if (settings) rts::LoadReplaceLists(*settings, lists_->replace);
}

void TRTSForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  FormStorage1->Closed(event);  // saves, then FormClose
}

void TRTSForm::FormClose() {
  // An open editor closes first, so that unsaved text is offered for saving
  // ("Сохранить изменения?") rather than lost with the program.
  CloseReplaceEditor(ReplaceForm);
  lists_->replace.Clear();
  lists_->marked.Clear();
}

// ---------------------------------------------------------------------------

bool TRTSForm::IsMarked(size_t row) const { return lists_->marked.Contains(row); }
size_t TRTSForm::MarkedCount() const { return lists_->marked.Count(); }
rts::MarkedList& TRTSForm::MarkedList() { return lists_->marked; }
const rts::ReplaceLists& TRTSForm::Replace() const { return lists_->replace; }
rts::ReplaceLists& TRTSForm::Replace() { return lists_->replace; }

// One editor at most: while it is open the button does nothing (the editor
// is neither made again nor brought forward).
void TRTSForm::ReplaceListBtnClick() {
  if (!ReplaceForm.isNull()) return;
  ReplaceForm = OpenReplaceEditor(settingsPath_, {[this](const std::vector<std::string>& lines) { ListSaved(lines); },
                                                  [this] { ReplaceForm.clear(); }});
}

void TRTSForm::ListSaved(const std::vector<std::string>& lines) {
  if (!ReportLoaded) return;  // in force from the next start
  // The lines as they stand in the editor go into force (a blank before "$"
  // is refused here, though the settings file keeps no leading blanks), and
  // the report is read and marked again with them.
  lists_->replace.BuildFromLines(lines);
  OpenBtnClick();
}

void TRTSForm::RxDBGrid1Enter() { out_->view->BindNavigator(); }
