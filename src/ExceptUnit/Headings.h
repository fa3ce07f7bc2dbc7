// The headings of the tool's failure reports (UTF-8), each written once for
// the window, rtsbatch and the core runs that use it: the first line of a
// report (ReportException, ConfirmException), above the failure's own text.
#pragma once

namespace rts::heading {

// A record or the table itself could not be written by the export.
inline constexpr char kWriteOutput[] = "Ошибка записи в выходной файл";
// The output table could not be emptied (mode "Сначала").
inline constexpr char kEmptyOutput[] = "Ошибка очистки выходного файла";
// A turnover result could not be made or filled.
inline constexpr char kComputeTurnover[] = "Ошибка при расчете оборотов";
// A statement's result could not be opened or shown (the turnovers).
inline constexpr char kOpenQuery[] = "Не могу открыть запрос";
// A table could not be opened for viewing or checking.
inline constexpr char kOpenFile[] = "Не могу открыть файл";

}  // namespace rts::heading
