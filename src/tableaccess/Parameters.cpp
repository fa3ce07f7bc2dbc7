/*
 * Setters find a parameter by name and record its value through Change, which issues a new stamp
 * only when the value differs. Bind finds which parameter each placeholder takes through
 * FindSlots, and reuses that answer in the Binding until a name is added. It then binds only the
 * placeholders whose remembered stamp is not the parameter's current one.
 */
#include "tableaccess/Parameters.h"

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"

#include <sqlite3.h>

#include <cstring>

namespace rts {

void ParamList::SetText(std::string_view name, std::string_view value) {
  Change(Slot(name), Param::Text, &value, 0);
}

void ParamList::SetNumber(std::string_view name, double value) { Change(Slot(name), Param::Number, nullptr, value); }

void ParamList::SetDate(std::string_view name, const Date& value) {
  // YYYYMMDD, as a D field stores it.
  char ymd[8];
  int v = value.year;
  // The extra + 10 keeps each digit 0..9 for a negative year; a year above 9999 keeps its last
  // four digits, so 12025 gives "2025".
  for (int i = 3; i >= 0; --i, v /= 10) ymd[i] = static_cast<char>('0' + (v % 10 + 10) % 10);
  ymd[4] = static_cast<char>('0' + value.month / 10 % 10);
  ymd[5] = static_cast<char>('0' + value.month % 10);
  ymd[6] = static_cast<char>('0' + value.day / 10 % 10);
  ymd[7] = static_cast<char>('0' + value.day % 10);
  const std::string_view text(ymd, 8);
  Change(Slot(name), Param::Date, &text, 0);
}

void ParamList::SetNull(std::string_view name) { Change(Slot(name), Param::Null, nullptr, 0); }

ParamList::Param& ParamList::Slot(std::string_view name) {
  if (!params_.empty()) {
    // Looks first at the parameter after the one set last, wrapping to 0 past the end; this quick
    // check compares names exactly, and the loop below ignores case.
    const size_t next = last_ + 1 < params_.size() ? last_ + 1 : 0;
    if (params_[next].name == name) return params_[last_ = next];
  }
  for (size_t k = 0; k < params_.size(); ++k)
    if (SameText1251(params_[k].name, name)) return params_[last_ = k];
  // A new parameter starts as Null with stamp 0, so Change always records its first value.
  params_.push_back(Param{Param::Null, std::string(name), {}, 0});
  ++version_;
  last_ = params_.size() - 1;
  return params_.back();
}

// A new stamp only when the value is not the one the parameter has.
void ParamList::Change(Param& p, Param::Kind kind, const std::string_view* text, double number) {
  // Numbers compare bit for bit: the same NaN counts as unchanged, while 0.0 and -0.0 give a new
  // stamp.
  if (p.kind == kind && p.stamp != 0 &&
      (text ? p.text == *text : std::memcmp(&p.number, &number, sizeof number) == 0))
    return;
  p.kind = kind;
  if (text) p.text.assign(text->data(), text->size());
  p.number = number;
  // Skips 0 when the counter wraps, since 0 means never set.
  p.stamp = ++lastStamp_ ? lastStamp_ : ++lastStamp_;
}

void ParamList::FindSlots(sqlite3_stmt* st, Binding& b) const {
  const int n = sqlite3_bind_parameter_count(st);
  b.stamps.assign(static_cast<size_t>(n), 0);
  b.slots.assign(static_cast<size_t>(n), -1);
  for (int i = 1; i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(st, i);
    // An unnamed placeholder keeps slot -1, and Bind refuses it.
    if (!name) continue;
    for (size_t k = 0; k < params_.size(); ++k)
      if (SameText1251(params_[k].name, name + 1)) {
        b.slots[static_cast<size_t>(i - 1)] = static_cast<int>(k);
        break;
      }
  }
  b.version = version_;
}

void ParamList::Bind(sqlite3_stmt* st, Binding& b, bool borrow, bool skipUnchanged) const {
  const int n = sqlite3_bind_parameter_count(st);
  // Finds the slots again when a name was added since, or when the Binding belongs to a statement
  // with a different placeholder count.
  if (b.version != version_ || static_cast<int>(b.slots.size()) != n) FindSlots(st, b);
  for (int i = 1; i <= n; ++i) {
    const int k = b.slots[static_cast<size_t>(i - 1)];
    if (k < 0) {
      const char* name = sqlite3_bind_parameter_name(st, i);
      RaiseEngineError(SQLITE_ERROR, EngineText("не задано значение параметра ") + (name ? name : "?"));
    }
    const Param& p = params_[static_cast<size_t>(k)];
    unsigned& bound = b.stamps[static_cast<size_t>(i - 1)];
    // A text bound in place stays valid while its value is unchanged.
    if (skipUnchanged && bound != 0 && bound == p.stamp) continue;
    bound = p.stamp;
    switch (p.kind) {
      case Param::Text:
      case Param::Date: {
        // Given as NUL-terminated when it is, so that the engine need not
        // copy the text to terminate it when the table reads it.
        const bool terminated = std::memchr(p.text.data(), '\0', p.text.size()) == nullptr;
        sqlite3_bind_text(st, i, p.text.c_str(), terminated ? -1 : static_cast<int>(p.text.size()),
                          borrow ? SQLITE_STATIC : SQLITE_TRANSIENT);
        break;
      }
      case Param::Number:
        sqlite3_bind_double(st, i, p.number);
        break;
      case Param::Null:
        sqlite3_bind_null(st, i);
        break;
    }
  }
}

}  // namespace rts
