// The main window of the tool: the trade report and its grid, the trade
// selection, the export into the output table, the output table view and
// the turnover view.
//
// Handlers are thin: they read their controls into plain values, call one
// core function and write the results back.  The window owns the trade
// table behind MMVBGrid, MarkedList, the four substitution and lot lists and
// the queries on the output and turnover tables for its whole life.
// Component names are the object names, so tests and assistive tools find
// every control.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "RTS/TradeTable.h"

class DockLayout;
class FindStrip;
class GridCommands;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TDateEdit;
class TDBNavigator;
class TDynamicPanel;
class TFilenameEdit;
class TPanel;
class TRadioGroup;
class TReplaceForm;
class TStatusPanels;
class TradeTableModel;
class FormStorageQt;

namespace rts {
class GridRows;
class IniFile;
class MarkedList;
class ReplaceLists;
struct OutputTablePath;
struct ExportInputs;
}

class TRTSForm : public QWidget {
  Q_OBJECT
 public:
  // settingsPath: the settings file; empty = rts::DefaultSettingsPath().
  explicit TRTSForm(QWidget* parent = nullptr, const std::string& settingsPath = {});
  ~TRTSForm() override;

  // --- Controls (named as the components) ---
  TPanel* Panel1;
  QToolButton* OpenBtn;
  QToolButton* ReplaceListBtn;
  TFilenameEdit* InFilenameEdit;
  TPanel* Panel2;
  TPanel* Panel7;
  QLineEdit* BrokerAccEdit;
  TDateEdit* TorgDateEdit;
  QGroupBox* GroupBox1;
  QLineEdit* MinClientEdit;
  QLineEdit* MaxClientEdit;
  QTableView* MMVBGrid;
  TStatusPanels* StatusBar2;
  TDynamicPanel* FriendPanel1;
  TPanel* Panel3;
  TDBNavigator* DBNavigator1;
  QToolButton* ExportBtn;
  TFilenameEdit* OutFilenameEdit;
  TDynamicPanel* FriendPanel2;
  TPanel* Panel6;
  QToolButton* NewDealBtn;
  TRadioGroup* WriteModeRadioGroup;
  QCheckBox* SqueeseClientCheckBox;
  QCheckBox* SqueeseClaineCheckBox;
  QTableView* RxDBGrid1;
  TPanel* Panel4;
  TPanel* Panel5;
  QToolButton* NewOborotBtn;
  TRadioGroup* OborotModeRadioGroup;
  QTableView* ObDBGrid;
  TStatusPanels* StatusBar1;
  // The find strips under the three grids (Ctrl+F), hidden until opened.
  FindStrip* MMVBGridFind;
  FindStrip* RxDBGrid1Find;
  FindStrip* ObDBGridFind;

  // --- State ---
  rts::TradeTable& TradeRows() { return trades_; }
  bool ReportLoaded = false;
  std::string OutFileName;  // Windows-1251, as typed
  // The grid's row numbers of the marked trades.
  bool IsMarked(size_t row) const;
  size_t MarkedCount() const;
  rts::MarkedList& MarkedList();
  // ReplaceFromList/ReplaceToList and LotCodeList/LotSizeList.
  const rts::ReplaceLists& Replace() const;
  rts::ReplaceLists& Replace();
  // The substitution list editor while one is open (at most one).
  QPointer<TReplaceForm> ReplaceForm;
  TradeTableModel* TradeModel() const { return tradeModel_; }

  // --- Handlers ---
  void FormCreate();
  // settings: the settings file read for showing; null when it could not
  // be read (the lists then stay empty).
  void FormShow(const rts::IniFile* settings);
  void FormClose();
  void OpenBtnClick();
  // The report shown changed since it was read: the grid is emptied and the
  // operator told so.
  void ReportFileChanged();
  void ReplaceListBtnClick();
  // The list editor saved `lines`: with a report shown they go into force
  // and the report is read again.
  void ListSaved(const std::vector<std::string>& lines);
  void MinClientEditChange();
  void MaxClientEditChange();
  void MMVBGridDblClick();
  void ExportBtnClick();
  void OutFilenameEditChange();
  void OutFilenameEditAfterDialog(const QString& name, bool action);
  void NewDealBtnClick();
  void NewOborotBtnClick();
  void RxDBGrid1Enter();
  void ObDBGridEnter();
  // "Сверить с отчетом" of the output view's context menu (OutPopupMenu).
  // A table of at least CheckProgressFrom() records is checked under the
  // progress window (with "Отмена"); a smaller one at once.
  void CheckReportItemClick();
  static size_t CheckProgressFrom();
  static void SetCheckProgressFrom(size_t records);  // for tests
  // A click on a title of the turnover grid: its rows sorted by that column
  // (ascending, then descending), the tables' files untouched.
  void ObDBGridTitleClick(int column, Qt::SortOrder order);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMetaObject::Connection focusWatch_;  // cut first when the window goes
  struct Lists;
  struct Output;
  struct Turnover;
  // The controls, one function per panel, in the order they are made
  // (which is also the keyboard's order).
  void CreateControls();
  void CreateReportBar(DockLayout* dock);
  void CreateLowerPanel(DockLayout* dock);
  void CreateOutputFileBar(TDynamicPanel* lower);
  void CreateOutputView(TDynamicPanel* lower);
  void CreateTurnoverView(TDynamicPanel* lower);
  void CreateTradeArea(DockLayout* dock);
  void CreateSelectionFields(TPanel* middle);
  void WireControls();
  void SetupOutputGrid();
  void SetupOutputCheck();
  void SetupTurnoverGrid();
  // Find and copy in a grid: its keys, its find strip docked under it.
  GridCommands* AddGridCommands(QTableView* grid, std::unique_ptr<rts::GridRows> rows, DockLayout* dock);
  // The check's differing records drawn on the output view, with their
  // legend in StatusBar1 and the find strip stepping through them.
  void ShowCheckLegend();
  void DigitsOnly(QLineEdit* edit);
  void CorrectBound(QLineEdit* edit);
  // The export's inputs as the main window's controls hold them, read once
  // for the export and for the check.
  rts::ExportInputs ExportInputsOfControls() const;
  // Closes the output view and points ViewOutQuery at the output table.
  void PointViewAt(const rts::OutputTablePath& table);
  void RxDBGrid1Exit();

  std::string settingsPath_;
  rts::TradeTable trades_;
  TradeTableModel* tradeModel_ = nullptr;
  std::unique_ptr<Lists> lists_;
  std::unique_ptr<Output> out_;
  std::unique_ptr<Turnover> turnover_;
  GridCommands* tradeCommands_ = nullptr;
  FormStorageQt* FormStorage1 = nullptr;
  bool correcting_ = false;
};
