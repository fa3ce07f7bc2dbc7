// ParamList: the parameters of a query, set by name, and their binding to
// a prepared statement.
//
// A statement names a parameter as ":NAME"; names match without regard to
// letter case.  Values are text (Windows-1251 bytes), numbers (double),
// dates (bound as the text YYYYMMDD, as a D field stores it) or NULL.
//
// The export sets the same nine parameters for every record, most of them
// to the value they had; binding is a good part of a statement's cost, so a
// value set again unchanged keeps its stamp, and a statement that still has
// that stamp bound does not bind the value again (Binding remembers, per
// statement, which parameter each placeholder takes and what was bound).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Utils/Convert.h"

struct sqlite3_stmt;

namespace rts {

class ParamList {
 public:
  void SetText(std::string_view name, std::string_view value);
  void SetNumber(std::string_view name, double value);
  void SetDate(std::string_view name, const Date& value);
  void SetNull(std::string_view name);

  // What one prepared statement remembers of its binding.
  struct Binding {
    std::vector<int> slots;        // placeholder - 1 -> parameter
    unsigned version = ~0u;        // of the list the slots were found in
    std::vector<unsigned> stamps;  // placeholder - 1 -> stamp of the value bound
  };
  // Binds a value to every placeholder of `st`; EDatabaseError naming a
  // parameter that has none.  `skipUnchanged`: a value whose stamp is bound
  // already is left (the statement is kept between runs).  `borrow`: texts
  // are bound where they lie, without a copy, for a statement that runs to
  // its end before the next value is set.
  void Bind(sqlite3_stmt* st, Binding& binding, bool borrow, bool skipUnchanged) const;

 private:
  struct Param {
    enum Kind { Text, Number, Date, Null } kind = Null;
    std::string name;
    std::string text;
    double number = 0;
    unsigned stamp = 0;  // 0: never set
  };
  Param& Slot(std::string_view name);
  void Change(Param& p, Param::Kind kind, const std::string_view* text, double number);
  void FindSlots(sqlite3_stmt* st, Binding& binding) const;

  // Invariant: params_ holds each name once (compared without regard to
  // case), in the order first set; version_ changes whenever a name is
  // added, so slots found before stay right until then.  A parameter's
  // stamp changes whenever its value does, is unique in the list and never
  // 0 once set.  last_ is the parameter set last: callers set the same
  // parameters in the same order, so the next one is looked at first.
  std::vector<Param> params_;
  unsigned version_ = 0;
  unsigned lastStamp_ = 0;
  size_t last_ = 0;
};

}  // namespace rts
