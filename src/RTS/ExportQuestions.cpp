/*
 * Turns the operator's answer into a TableStart: a missing file asks whether to create it whatever
 * the mode, an existing file asks by write mode, and an existing file without a mode is reported
 * as an error and stops.
 */
#include "RTS/ExportQuestions.h"

#include "Utils/Messages.h"
#include "Utils/Text1251.h"

namespace rts {

TableStart AskTableStart(const std::string& path, bool exists, WriteMode mode) {
  if (!exists) return QuestionMess("Создать файл " + Cp1251ToUtf8(path) + " ?") ? TableStart::Create : TableStart::Stop;
  switch (mode) {
    case WriteMode::FromStart:
      return QuestionMess("Выходной файл существует и будет перезаписан, продолжать?") ? TableStart::Empty
                                                                                          : TableStart::Stop;
    case WriteMode::Append:
      return QuestionMess("Выходной файл существует,режим дозаписи, продолжать?") ? TableStart::Append
                                                                                   : TableStart::Stop;
    case WriteMode::None: break;
  }
  // Reached for WriteMode::None and for any value not named above.
  ErrorMess("Определите режим записи");
  return TableStart::Stop;
}

}  // namespace rts
