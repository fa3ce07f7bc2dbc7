#include "tableaccess/gui/LiveQueryModel.h"

#include <cassert>

#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "tableaccess/Query.h"

#include <algorithm>

namespace {

constexpr int kPageRows = 256;
constexpr size_t kPagesKept = 16;

QString FromBytes(const std::string& bytes) { return QString::fromStdString(rts::Cp1251ToUtf8(bytes)); }

std::string ToBytes(const QString& text) { return rts::Utf8ToCp1251(text.toStdString()); }

bool IsBlank(const std::string& bytes) { return bytes.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

LiveQueryModel::LiveQueryModel(QObject* parent) : QAbstractTableModel(parent) {}

LiveQueryModel::~LiveQueryModel() = default;

void LiveQueryModel::setQuery(rts::TQuery* query) {
  beginResetModel();
  leaveBuffer();
  query_ = query;
  rows_ = 0;
  names_.clear();
  dateField_.clear();
  dropPages();
  endResetModel();
}

void LiveQueryModel::open() {
  checkBrowseMode();
  beginResetModel();
  leaveBuffer();
  rows_ = 0;
  names_.clear();
  dateField_.clear();
  dropPages();
  try {
    if (query_) {
      query_->OpenLive();
      rows_ = query_->RecordCount();
      for (const auto& n : query_->FieldNames()) names_ << FromBytes(n);
      for (int c = 0; c < names_.size(); ++c) dateField_.push_back(query_->FieldIsDate(c));
    }
  } catch (...) {
    rows_ = 0;
    names_.clear();
    dateField_.clear();
    endResetModel();
    throw;
  }
  endResetModel();
}

void LiveQueryModel::close() {
  checkBrowseMode();
  beginResetModel();
  leaveBuffer();
  if (query_) query_->Close();
  rows_ = 0;
  names_.clear();
  dateField_.clear();
  dropPages();
  endResetModel();
}

bool LiveQueryModel::isOpen() const { return query_ && query_->Live(); }

int LiveQueryModel::recordCount() const { return rows_; }

QStringList LiveQueryModel::fieldNames() const { return names_; }

int LiveQueryModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return rows_ + (state_ == rsInsert ? 1 : 0);
}

int LiveQueryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

// ---------------------------------------------------------------------------
// Reading: pages of stored records, and the record buffer over them.

void LiveQueryModel::dropPages() {
  pages_.clear();
  pageOrder_.clear();
}

void LiveQueryModel::dropPageOf(int row) {
  pages_.erase(row / kPageRows);
  std::erase(pageOrder_, row / kPageRows);
}

// The page that holds `row`, read from the table when it is not cached.
const LiveQueryModel::Page* LiveQueryModel::pageOf(int row) const {
  const int number = row / kPageRows;
  auto it = pages_.find(number);
  if (it == pages_.end()) {
    Page page;
    const int first = number * kPageRows;
    const int last = std::min(rows_, first + kPageRows);
    const int columns = static_cast<int>(names_.size());
    try {
      for (int r = first; r < last; ++r) {
        query_->MoveTo(r);
        std::vector<Value> values;
        values.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
          if (query_->FieldIsNull(c)) values.emplace_back();
          else values.emplace_back(query_->FieldText(c));
        }
        page.push_back(std::move(values));
      }
    } catch (const rts::EDatabaseError&) {
      return nullptr;  // the table went away under the grid; it shows blanks
    }
    if (pages_.size() >= kPagesKept && !pageOrder_.empty()) {
      pages_.erase(pageOrder_.front());
      pageOrder_.erase(pageOrder_.begin());
    }
    it = pages_.emplace(number, std::move(page)).first;
  } else {
    std::erase(pageOrder_, number);
  }
  pageOrder_.push_back(number);
  return &it->second;
}

// The value of a field as the file holds it; null for the new record.
const LiveQueryModel::Value* LiveQueryModel::storedValue(int row, int column) const {
  if (row >= rows_) return nullptr;
  const Page* page = pageOf(row);
  if (!page) return nullptr;
  const size_t r = static_cast<size_t>(row % kPageRows);
  if (r >= page->size()) return nullptr;
  return &(*page)[r][static_cast<size_t>(column)];
}

// A value as the grid shows and edits it: a date as day.month.year.
QString LiveQueryModel::shown(int column, const Value& value) const {
  if (!value) return QString();
  rts::Date d;
  if (dateField_[static_cast<size_t>(column)] && rts::TryYmdToDate(*value, d))
    return QString::fromStdString(rts::DateToText(d));
  return FromBytes(*value);
}

QVariant LiveQueryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !query_ || index.row() >= rowCount() || index.column() >= names_.size())
    return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const int column = index.column();
  if (state_ != rsBrowse && index.row() == editRow_) {
    assert(buffer_.size() == static_cast<size_t>(names_.size()));
    assert(state_ != rsInsert || editRow_ == rows_);
    const std::optional<Value>& edited = buffer_[static_cast<size_t>(column)];
    if (edited) return shown(column, *edited);
  }
  const Value* value = storedValue(index.row(), column);
  return value ? shown(column, *value) : QString();
}

QVariant LiveQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical && role == RecordStateRole)
    return state_ != rsBrowse && section == editRow_ ? int(state_) : int(rsBrowse);
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return section >= 0 && section < names_.size() ? names_[section] : QVariant();
  return section + 1;
}

Qt::ItemFlags LiveQueryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// ---------------------------------------------------------------------------
// The record buffer.

void LiveQueryModel::refused(const QString& message) {
  lastError_ = message;
  emit engineError(message);
}

void LiveQueryModel::emitRowChanged(int row) {
  if (row < 0 || row >= rowCount() || names_.isEmpty()) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
  emit headerDataChanged(Qt::Vertical, row, row);
}

// Forgets the buffer without a word to the views (inside a reset).
void LiveQueryModel::leaveBuffer() {
  state_ = rsBrowse;
  editRow_ = -1;
  buffer_.clear();
}

bool LiveQueryModel::changed() const {
  return std::any_of(buffer_.begin(), buffer_.end(), [](const auto& v) { return v.has_value(); });
}

// Before the rows go: a changed record is posted (a refusal has been shown
// by then and the change is given up), a new one left unchanged dropped.
void LiveQueryModel::checkBrowseMode() {
  if (state_ == rsBrowse) return;
  submit();
  revert();
}

bool LiveQueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !isOpen() || index.row() >= rowCount() ||
      index.column() >= names_.size())
    return false;
  const int row = index.row(), column = index.column();
  if (state_ != rsBrowse && editRow_ != row && !submit()) return false;
  // The text as the file stores it: a date as YYYYMMDD, a blank as none.
  std::string bytes = ToBytes(value.toString());
  Value stored;
  if (!IsBlank(bytes)) {
    if (dateField_[static_cast<size_t>(column)]) {
      try {
        bytes = rts::DateToYmd(rts::TextToDate(bytes));
      } catch (const rts::EConvertError& e) {
        refused(QString::fromUtf8(e.what()));
        return false;
      }
    }
    stored = std::move(bytes);
  }
  // Nothing changes when the field keeps what it shows (an editor closed
  // without a change commits its text all the same).
  const std::optional<Value>* edited =
      state_ != rsBrowse ? &buffer_[static_cast<size_t>(column)] : nullptr;
  const Value* current = edited && *edited ? &**edited : storedValue(row, column);
  const Value none;
  if (shown(column, current ? *current : none) == shown(column, stored)) return true;
  if (state_ == rsBrowse) {
    state_ = rsEdit;
    editRow_ = row;
    buffer_.assign(static_cast<size_t>(names_.size()), std::nullopt);
  }
  buffer_[static_cast<size_t>(column)] = std::move(stored);
  emitRowChanged(row);
  return true;
}

bool LiveQueryModel::submit() {
  if (state_ == rsBrowse) return true;
  if (!changed()) {
    // Nothing to write: a record goes back to browsing, a new record stays
    // new (it is dropped when it is left or thrown away).
    if (state_ == rsEdit) revert();
    return true;
  }
  assert(buffer_.size() == static_cast<size_t>(names_.size()));
  rts::TQuery::FieldValues fields;
  for (size_t c = 0; c < buffer_.size(); ++c)
    if (buffer_[c]) fields.emplace_back(static_cast<int>(c), *buffer_[c]);
  const int row = editRow_;
  try {
    if (state_ == rsInsert) {
      query_->AppendRecord(fields);
    } else {
      query_->MoveTo(row);
      query_->SetFields(fields);
    }
  } catch (const rts::EDatabaseError& e) {
    refused(QString::fromUtf8(e.what()));
    return false;
  }
  if (state_ == rsInsert) ++rows_;  // the new row is a record now
  dropPageOf(row);
  leaveBuffer();
  emitRowChanged(row);
  return true;
}

void LiveQueryModel::revert() {
  if (state_ == rsBrowse) return;
  const int row = editRow_;
  if (state_ == rsInsert) {
    beginRemoveRows(QModelIndex(), row, row);
    leaveBuffer();
    endRemoveRows();
    return;
  }
  leaveBuffer();
  emitRowChanged(row);
}

bool LiveQueryModel::insertRows(int, int count, const QModelIndex& parent) {
  if (parent.isValid() || !isOpen() || count != 1) return false;
  if (state_ != rsBrowse && !submit()) return false;
  beginInsertRows(QModelIndex(), rows_, rows_);
  state_ = rsInsert;
  editRow_ = rows_;
  buffer_.assign(static_cast<size_t>(names_.size()), std::nullopt);
  endInsertRows();
  return true;
}

bool LiveQueryModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || !isOpen() || row < 0 || count < 1 || row + count > rowCount()) return false;
  if (state_ != rsBrowse) {
    if (editRow_ >= row && editRow_ < row + count) revert();  // deleting discards the edits
    else if (!submit()) return false;
  }
  // From the last one up, so that the row numbers still to go stay put.
  for (int r = std::min(row + count, rows_) - 1; r >= row; --r) {
    try {
      query_->MoveTo(r);
      query_->DeleteRecord();
    } catch (const rts::EDatabaseError& e) {
      refused(QString::fromUtf8(e.what()));
      return false;
    }
    beginRemoveRows(QModelIndex(), r, r);
    --rows_;
    dropPages();
    endRemoveRows();
  }
  return true;
}
