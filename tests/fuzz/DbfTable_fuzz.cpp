// A dBASE table on any bytes: the record code alone (DbfFile, FieldCodec),
// then the file as a table of a folder through the query object, as the
// export, the output table's grid and `rtsbatch sql` use it.
//
// A file that is no table must be refused with the engine's error, never
// read past its end.  Promises checked on a file taken as a table:
//  - the header's fields fill the record exactly;
//  - a value read and written back into its field is stable: written once
//    more it gives the same bytes; values compare as an order does;
//  - an append adds one row and a delete takes one away;
//  - once a record was appended the file is a valid table after every
//    write: its header reads, and 0x1A follows exactly the counted records
//    (or, with no record left, the file is its header alone);
//  - a text field's value found by a select with that value as parameter.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utils/Convert.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfHeader.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/Query.h"
#include "tableaccess/SqlName.h"

namespace {

using namespace rts;
using dbf::DbfFile;
using dbf::Field;
using dbf::TableError;

constexpr uint64_t kMostRecords = 256;  // records looked at one by one

// The file's bytes are a valid table of `records` records: the header
// reads, and the records are followed by 0x1A (or, none left, nothing).
dbf::Header ReadHeader(const std::string& bytes, const std::string& where) {
  try {
    return dbf::DecodeHeader(bytes, bytes.size());
  } catch (const TableError& e) {
    dbf::Header none;
    FUZZ_CHECK(false, where + ": the header no longer reads: " + e.what());
    return none;
  }
}

void CheckValidTable(const std::string& bytes, uint64_t records, const std::string& where) {
  const dbf::Header h = ReadHeader(bytes, where);
  FUZZ_CHECK(h.recordCount == records,
             where + ": the header counts " + std::to_string(h.recordCount) + ", not " + std::to_string(records));
  const uint64_t end = h.headerLength + uint64_t{h.recordCount} * h.recordLength;
  const bool marked = bytes.size() == end + 1 && bytes.back() == dbf::kEndOfRecords;
  const bool bare = records == 0 && bytes.size() == h.headerLength;
  FUZZ_CHECK(marked || bare, where + ": " + std::to_string(bytes.size()) + " bytes for " +
                                 std::to_string(records) + " records ending at " + std::to_string(end));
}

void CheckLayout(const std::vector<Field>& fields, uint32_t recordLength) {
  FUZZ_CHECK(!fields.empty(), "a table without fields");
  uint32_t offset = 1;
  for (const Field& f : fields) {
    FUZZ_CHECK(f.offset == offset && f.width > 0, "field " + f.name);
    offset += f.width;
  }
  FUZZ_CHECK(offset == recordLength, "the fields do not fill the record");
}

int Sign(int v) { return (v > 0) - (v < 0); }

// A field's value written back and read again, twice: the second write
// gives the bytes of the first.
void CheckWriteBack(const Field& f, const char* bytes) {
  std::string once(f.width, ' '), twice(f.width, ' ');
  try {
    dbf::EncodeField(f, dbf::DecodeField(f, bytes, f.width), once.data());
    dbf::EncodeField(f, dbf::DecodeField(f, once.data(), f.width), twice.data());
  } catch (const TableError&) {
    return;  // a value its own field refuses (an overflow mark read as text)
  }
  FUZZ_CHECK(once == twice, "field " + f.name + " of type " + std::string(1, f.type) + ": '" +
                                std::string(bytes, f.width) + "' -> '" + once + "' -> '" + twice + "'");
}

void CheckOrder(const Field& f, const char* a, const char* b) {
  const dbf::Value va = dbf::DecodeField(f, a, f.width), vb = dbf::DecodeField(f, b, f.width);
  FUZZ_CHECK(dbf::CompareValues(va, va) == 0, "field " + f.name);
  FUZZ_CHECK(Sign(dbf::CompareValues(va, vb)) == -Sign(dbf::CompareValues(vb, va)), "field " + f.name);
}

// One statement of the record code that writes; a failure forgets it.
void Write(DbfFile& t, const std::function<void()>& change) {
  t.BeginStatement(false);
  try {
    change();
    t.EndStatement();
  } catch (...) {
    t.AbortStatement();
    throw;
  }
  t.FinishStatement();
}

// The record code on the bytes, as a file in memory.
void RecordCode(const uint8_t* data, size_t size) {
  const fuzz::MemFile file(data, size);
  std::unique_ptr<DbfFile> t;
  try {
    t = std::make_unique<DbfFile>(file.Path(), "T");
  } catch (const TableError&) {
    return;  // no dBASE table
  }
  const std::vector<Field> fields = t->Fields();
  const uint32_t length = t->RecordLength();
  CheckLayout(fields, length);
  const uint64_t count = t->RecordCount();

  const uint64_t n = std::min(count, kMostRecords);
  std::string records(n * length, '\0');
  FUZZ_CHECK(t->Read(0, n, records.data()) == n, "records the header counts cannot be read");
  for (uint64_t r = 0; r < n; ++r) {
    const char* rec = records.data() + r * length;
    for (const Field& f : fields) {
      CheckWriteBack(f, rec + f.offset);
      if (r > 0) CheckOrder(f, rec - length + f.offset, rec + f.offset);
    }
  }

  try {
    const std::string blank = t->BlankRecord();
    Write(*t, [&] { t->Append(blank.data()); });
    FUZZ_CHECK(t->RecordCount() == count + 1, "an append");
    CheckValidTable(file.Contents(), count + 1, "after an append");
    Write(*t, [&] { t->Delete(count); });
    FUZZ_CHECK(t->RecordCount() == count + 1 || t->RecordCount() == 0, "a delete");
    CheckValidTable(file.Contents(), t->RecordCount(), "after a delete");
  } catch (const TableError&) {
    // A table the engine does not write.
  }
}

// ---------------------------------------------------------------------------
// Through the query object, the file being T.DBF of the scratch folder.

class Engine {
 public:
  Engine() { q_.SetDatabaseName(fuzz::Scratch().path().string()); }

  bool Run(const std::string& sql) {
    try {
      q_.SetSQL(sql);
      q_.ExecSQL();
      return true;
    } catch (const EDatabaseError&) {
      return false;
    }
  }

  std::optional<long long> Count(const std::string& where = "") {
    try {
      q_.SetSQL("select count(*) from T" + where);
      q_.Open();
      const long long n = static_cast<long long>(q_.FieldNumber(0));
      q_.Close();
      return n;
    } catch (const EDatabaseError&) {
      return std::nullopt;
    }
  }

  TQuery& q() { return q_; }

 private:
  TQuery q_;
};

struct Seen {
  std::vector<std::string> names;
  std::vector<bool> isDate;
  std::optional<std::string> firstText;  // the first field of the first row
  long long rows = 0;
};

// select *: every field of every row, as text, number, null and date.
bool ReadAll(TQuery& q, Seen& seen) {
  try {
    q.SetSQL("select * from T");
    q.Open();
    seen.names = q.FieldNames();
    for (int i = 0; i < q.FieldCount(); ++i) seen.isDate.push_back(q.FieldIsDate(i));
    for (; !q.Eof(); q.Next(), ++seen.rows) {
      for (int i = 0; i < q.FieldCount(); ++i) {
        const std::string text = q.FieldText(i);
        if (seen.rows == 0 && i == 0) seen.firstText = text;
        q.FieldIsNull(i);
        try {
          q.FieldNumber(i);
        } catch (const EConvertError&) {
          // A text that is no number, asked for as a number.
        }
      }
    }
    q.Close();
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

// The grid's road: a live result, a record written back, one appended, one
// deleted.  True when the append was written.
bool LiveEdits(TQuery& q) {
  bool appended = false;
  try {
    q.SetSQL("select * from T");
    q.OpenLive();
    const int before = q.RecordCount();
    if (before > 0) {
      q.MoveTo(0);
      q.SetFields({{0, q.FieldText(0)}});
    }
    q.AppendRecord();
    appended = true;
    FUZZ_CHECK(q.RecordCount() == before + 1, "an append in the grid");
    q.DeleteRecord();
    FUZZ_CHECK(q.RecordCount() == before, "a delete in the grid");
    q.Close();
  } catch (const EDatabaseError&) {
    q.Close();
  }
  return appended;
}

void ThroughTheEngine(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Scratch().File("T.DBF");
  testing::WriteBytes(path, std::string(fuzz::Bytes(data, size)));
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::remove(path.c_str()); }
  } cleanup{path};

  // Appends leave 0x1A right after the counted records, and every later
  // write keeps it so; a file read as it came may have had anything there.
  bool appended = false;
  {
    Engine e;
    Seen seen;
    if (!ReadAll(e.q(), seen)) return;  // no table: refused on open
    const std::optional<long long> rows = e.Count();
    FUZZ_CHECK(rows && *rows == seen.rows, "count(*) differs from the rows of select *");

    if (e.Run("insert into T default values")) {
      appended = true;
      FUZZ_CHECK(e.Count() == *rows + 1, "an insert");
    }
    long long now = e.Count().value_or(-1);
    if (now > 0 && e.Run("insert into T select * from T limit 1")) {
      appended = true;
      FUZZ_CHECK(e.Count() == now + 1, "a copy");
    }
    now = e.Count().value_or(-1);
    if (now > 0 && e.Run("delete from T where rowid = (select max(rowid) from T)"))
      FUZZ_CHECK(e.Count() == now - 1, "a delete");
    const std::string first = QuoteIdentifier(seen.names.front());
    e.Run("update T set " + first + " = " + first + " where rowid = (select min(rowid) from T)");

    if (seen.firstText && !seen.isDate.front()) {
      // A text field's value is found again when asked for.
      TQuery& q = e.q();
      q.SetParamText("v", *seen.firstText);
      const std::optional<long long> found = e.Count(" where " + first + " = :v");
      if (found && seen.firstText->find_first_not_of("0123456789.-+eE ") != std::string::npos)
        FUZZ_CHECK(*found >= 1 || e.Count() == 0, "the first value of " + seen.names.front() + " not found");
    }
    if (LiveEdits(e.q())) appended = true;
  }
  if (appended) {
    const std::string bytes = testing::ReadBytes(path);
    const dbf::Header h = ReadHeader(bytes, "after the statements");
    CheckValidTable(bytes, h.recordCount, "after the statements");
  }
}

}  // namespace

RTS_FUZZ_TARGET(DbfTable)(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const size_t open = fuzz::OpenDescriptors();
  RecordCode(data, size);
  ThroughTheEngine(data, size);
  FUZZ_CHECK(fuzz::OpenDescriptors() == open, "a file descriptor left open");
  return 0;
}
