// A control's text as the core takes it: the Windows-1251 bytes of the
// text the widget holds (Qt keeps it as UTF-16).
#pragma once

#include <QString>

#include <string>

#include "Utils/Text1251.h"

inline std::string ToCp(const QString& text) { return rts::Utf8ToCp1251(text.toStdString()); }
