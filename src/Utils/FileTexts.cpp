/*
 * Builds the tool's file failure messages from a fixed Russian lead, the path and a reason. Only
 * NotCreatedText puts the path inside its lead, so it alone builds its text by hand.
 */
#include "Utils/FileTexts.h"

namespace rts {

std::string FileFailureText(std::string_view what, std::string_view path, std::string_view reason) {
  std::string text;
  // The 3 extra bytes are the space after WHAT and the ": " before REASON.
  text.reserve(what.size() + path.size() + reason.size() + 3);
  if (!what.empty()) {
    text += what;
    text += ' ';
  }
  text += path;
  text += ": ";
  text += reason;
  return text;
}

std::string CannotReadFileText(std::string_view path, std::string_view reason) {
  return FileFailureText("Не могу прочитать файл", path, reason);
}

std::string ReadErrorText(std::string_view path, std::string_view reason) {
  return FileFailureText("Ошибка чтения файла", path, reason);
}

std::string NotCreatedText(std::string_view path, std::string_view reason) {
  std::string text = "Файл ";
  text += path;
  text += " не создан";
  // An empty reason drops the colon too, so the message never ends in ": ".
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

}  // namespace rts
