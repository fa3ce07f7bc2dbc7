/*
 * Turns a caught std::exception into operator text and shows it through ShowMessDlg. FailureText
 * picks the text, and the two reporting calls split it into detail lines under the heading, shown
 * as information or as a question.
 */
#include "ExceptUnit/ExceptUnit.h"

#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "UtilMess/ShowMessDlg.h"
#include "Utils/Utils.h"

namespace rts {

const char kNoMemoryText[] = "Не хватает памяти для этого действия; оно прервано";
const char kInternalFailureText[] = "Внутренняя ошибка программы; действие прервано";

namespace {

// Whether `text` is one the standard library writes about its insides.
bool LibraryText(std::string_view text) {
  for (const std::string_view mark : {"std::", "basic_string", "vector::", "map::at", "bitset", "stoi", "stod"})
    if (text.find(mark) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string FailureText(const std::exception& e) {
  // std::length_error counts as lack of memory too: it is thrown when a requested size exceeds
  // what a container can hold.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e)) return kNoMemoryText;
  if (LibraryText(e.what())) return kInternalFailureText;
  return e.what();
}

bool ReportException(const std::exception& e, const std::string& heading) {
  const std::vector<std::string> details = SplitLines(FailureText(e));
  ShowMessDlg(heading, &details, -1, nullptr, -1, TMessKind::mkInformation);
  return true;
}

bool ConfirmException(const std::exception& e, const std::string& heading) {
  const std::vector<std::string> details = SplitLines(FailureText(e));
  // A ShowMessDlg result above zero is taken as the operator's yes.
  return ShowMessDlg(heading, &details, -1, nullptr, -1, TMessKind::mkQuestion) > 0;
}

}  // namespace rts
