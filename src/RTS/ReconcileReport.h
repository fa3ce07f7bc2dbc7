// The check's result for an operator (RTS/Reconcile.h): in Russian, as a
// fixed-width text (rtsbatch), as lines for a proportional font (the
// window's message), or as one JSON document (rtsbatch --format json).
//
// The writers are DifferenceSinks: they write each part as the check finds
// it, so a table of a million differences is never held.  Every figure of
// the summary (quantity, amount) is its exact decimal text: in the texts
// with at least one decimal for a quantity and two for an amount
// ("636163.6", "5686587433.1198", "10.0"), in JSON a number written with
// all its decimals and no trailing zeros (636163.6, 10).
//
// All texts are UTF-8; record values (Windows-1251) are converted.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RTS/Reconcile.h"

namespace rts {

// Where a writer's text goes, piece by piece.
using WriteText = std::function<void(std::string_view)>;

// The verdict in one line: agreement with the count, or the differences
// counted by kind.
std::string ReconciliationVerdict(const ReconcileSummary& s);

// The summary without columns, for a proportional font: a heading, then one
// line per account ("1234: записей 2 / 2, количество ... / ..., сумма ...
// / ..."; report / table), the same per security.
std::vector<std::string> SummaryLines(const ReconcileSummary& s);

// One line per difference: "Нет в таблице (строка экспорта N): ...",
// "Лишняя запись N таблицы: ...", "Запись N таблицы отличается от строки
// экспорта M (...): FIELD по отчету A, в таблице B; ...".
std::string MissingLine(const OutRecord& line);
std::string ExtraLine(const OutRecord& record);
std::string ChangedLine(const ChangedRecord& change);
// Those lines of a kept result, missing, extra, then changed.
std::vector<std::string> DifferenceLines(const Reconciliation& r);

// The fixed-width text, one line after the other: a heading naming the
// table and the report, the counts and the verdict, the two summary tables,
// then "Расхождения:" and one line per difference.  Each line ends with a
// line feed.
class ReconciliationTextWriter : public DifferenceSink {
 public:
  ReconciliationTextWriter(std::string tablePath, std::string reportPath, WriteText write);
  void Summary(const ReconcileSummary& s) override;
  void Missing(const OutRecord& line) override;
  void Extra(const OutRecord& record) override;
  void Changed(const ChangedRecord& change) override;

 private:
  void Line(const std::string& text);
  std::string table_, report_;
  WriteText write_;
};

// The JSON document: report, table, agree, differences, records {report,
// table}, by_account and by_security (rows with report and table totals
// {records, quantity, amount} and differs), missing [{line, values}], extra
// [{record, values}] and changed [{line, record, values, fields [{field,
// report, table}]}]; values by field name, null for NULL.  Finish closes
// it (a line feed at the end).
// Invariant: section_ is the last array opened (0 before "missing"); the
// arrays are opened in order, each once.
class ReconciliationJsonWriter : public DifferenceSink {
 public:
  ReconciliationJsonWriter(std::string tablePath, std::string reportPath, WriteText write);
  void Summary(const ReconcileSummary& s) override;
  void Missing(const OutRecord& line) override;
  void Extra(const OutRecord& record) override;
  void Changed(const ChangedRecord& change) override;
  void Finish();

 private:
  void Element(int section, const std::string& json);
  void OpenUpTo(int section);
  std::string table_, report_;
  WriteText write_;
  int section_ = 0;
  bool first_ = true;
};

// A kept result through the writers above: the text's lines (without line
// feeds) and the JSON document.
std::vector<std::string> ReconciliationText(const Reconciliation& r, const std::string& tablePath,
                                            const std::string& reportPath);
std::string ReconciliationJson(const Reconciliation& r, const std::string& tablePath, const std::string& reportPath);

}  // namespace rts
