// Reports of a caught failure (of the table engine, a file, a conversion:
// any std::exception) under a fixed heading: the heading is the message,
// the failure's text (split at its line breaks) the detail lines.
#pragma once

#include <exception>
#include <string>

namespace rts {

// The text an operator is shown for the failure `e`: its own text, except
// where the standard library made it, which speaks English of its own
// insides ("std::bad_alloc", "basic_string::_M_create").  A failed
// allocation, or a size past what a container can hold, is kNoMemoryText;
// any other failure with such a text kInternalFailureText.  UTF-8.
std::string FailureText(const std::exception& e);
extern const char kNoMemoryText[];
extern const char kInternalFailureText[];

// Information kind, one "OK" button; returns true always.
bool ReportException(const std::exception& e, const std::string& heading);
// Question kind ("Да"/"Нет"); true when the operator pressed "Да".
bool ConfirmException(const std::exception& e, const std::string& heading);

}  // namespace rts
