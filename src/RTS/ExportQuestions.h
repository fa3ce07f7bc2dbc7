// The questions the export asks before it touches its table, and what the
// operator's answers make of the table.  Texts UTF-8.
#pragma once

#include <string>

#include "RTS/Modes.h"

namespace rts {

// What the export does with its table.
enum class TableStart {
  Stop,    // an answer "Нет", or no write mode for an existing file
  Create,  // no file: a new table ("Создать файл PATH ?")
  Empty,   // mode "Сначала": the existing table emptied first
  Append,  // mode "Дозапись": appended to
};

// Asks, for the table file `path` (Windows-1251) that exists or not:
//   exists, "Сначала":  "Выходной файл существует и будет перезаписан, продолжать?"
//   exists, "Дозапись": "Выходной файл существует,режим дозаписи, продолжать?"
//   exists, no mode:    ErrorMess "Определите режим записи" (Stop)
//   no file:            "Создать файл PATH ?", whatever the mode
// Anything but "Да" is Stop.
TableStart AskTableStart(const std::string& path, bool exists, WriteMode mode);

}  // namespace rts
