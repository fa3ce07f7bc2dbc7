// LiveQueryModel: a table model over a live query (TQuery::OpenLive), for the
// editable grid of the output table.
//
// The model never copies the table: the query keeps the record number of
// each row, and the model reads rows in pages when the view asks for them,
// keeping a few pages cached.
//
// Edits follow the record buffer of a data grid.  setData changes a field of
// the record being edited, in memory; the record is written to the file, all
// its changed fields in one statement, only when it is posted (submit(): the
// navigator's post, or the view moving to another record) and is thrown away
// whole by revert() (the navigator's cancel, Esc).  insertRows adds one new,
// empty record at the end that exists only in memory until it is posted
// with a change; one without a change stays unwritten until it is thrown
// away (the grid does so when it is left).  removeRows deletes records from
// the file (and drops a new record not yet written).  Opening or closing
// the view posts a changed record first and drops an unchanged new one.
//
// A value the engine refuses (too long for its field, not a number) leaves
// the record being edited as it was and the post fails: submit() returns
// false and engineError carries the engine's message.
//
// Date fields (D) show and take day.month.year ("05.03.2003") and are
// stored as YYYYMMDD; a text that is no date is refused at once with the
// conversion's message ("'31.02.2003' не является датой"), keeping the
// field's value.
//
// The caller owns the query and configures it (DatabaseName, SQL, macros);
// open() opens it live and throws rts::EDatabaseError when the engine fails,
// so the window can report it under its own heading.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rts {
class TQuery;
}

class LiveQueryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The state of the record buffer.
  enum RecordState { rsBrowse = 0, rsEdit = 1, rsInsert = 2 };
  // headerData(row, Qt::Vertical, RecordStateRole): the RecordState of the
  // row (rsBrowse for every row but the one being edited or inserted).
  static constexpr int RecordStateRole = Qt::UserRole + 1;

  explicit LiveQueryModel(QObject* parent = nullptr);
  ~LiveQueryModel() override;

  // The query shown; not owned.  Setting it closes what the model showed
  // (a changed record is thrown away).
  void setQuery(rts::TQuery* query);
  rts::TQuery* query() const { return query_; }

  // Posts a changed record, then opens the query live (closing it first)
  // and shows its rows.  Throws rts::EDatabaseError; the model is then
  // empty.
  void open();
  // Posts a changed record, then closes the query; the model shows nothing.
  void close();
  bool isOpen() const;

  // Number of records of the result (a new record not yet written is not
  // counted), and its field names as stored.
  int recordCount() const;
  QStringList fieldNames() const;

  // The record buffer: its state and the row it holds (-1 when browsing).
  RecordState recordState() const { return state_; }
  int editRow() const { return state_ == rsBrowse ? -1 : editRow_; }

  // The message of the last refused value.
  QString lastError() const { return lastError_; }

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Changes a field of the record buffer (posting another record first).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Adds one new record at the end, in the buffer (count must be 1; the
  // record goes to the end whatever `row` says, as records of a dBASE file
  // do).  A changed record is posted first.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // Deletes the records of rows row .. row+count-1 from the file; a record
  // being edited among them is thrown away first.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // Posts the record buffer; false when the engine refused it (the buffer
  // stays as it was).  A new record without a change stays new.
  bool submit() override;
  // Throws the record buffer away.
  void revert() override;

 signals:
  void engineError(const QString& message);

 private:
  using Value = std::optional<std::string>;  // bytes as stored; none = blank
  using Page = std::vector<std::vector<Value>>;
  const Page* pageOf(int row) const;
  const Value* storedValue(int row, int column) const;
  void dropPages();
  void dropPageOf(int row);
  void refused(const QString& message);
  void leaveBuffer();
  void checkBrowseMode();
  bool changed() const;
  void emitRowChanged(int row);
  QString shown(int column, const Value& value) const;

  // Invariant: rows_ is the number of records of the open result; while
  // state_ is rsInsert the new record is row rows_ (so rowCount() is
  // rows_ + 1); while state_ is not rsBrowse, buffer_ has one entry per
  // column (none = unchanged) for row editRow_.  Pages hold stored records
  // only.
  rts::TQuery* query_ = nullptr;
  int rows_ = 0;
  QStringList names_;
  std::vector<bool> dateField_;  // per column
  RecordState state_ = rsBrowse;
  int editRow_ = -1;
  std::vector<std::optional<Value>> buffer_;
  mutable std::map<int, Page> pages_;  // page number -> rows
  mutable std::vector<int> pageOrder_;  // least recently used first
  QString lastError_;
};
