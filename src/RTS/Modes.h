// The two modes the operator picks in the main window, as the core takes
// them.  The window's radio groups hold item indexes, and the settings file
// stores those indexes (WriteModeRadioGroup_ItemIndex,
// OborotModeRadioGroup_ItemIndex, a stored format): an index becomes a mode
// here, at the edge, and nowhere else.
#pragma once

namespace rts {

// What the export does with an output table that exists already: "Сначала"
// empties it first, "Дозапись" appends to it; None: no mode picked (the
// export then stops with "Определите режим записи").
enum class WriteMode { None, FromStart, Append };

// The turnovers computed: "По ЦБ" (per security, ShOb.DBF) or "По счетам"
// (per client account and security, CLOb.DBF); None: no mode picked (the
// turnover button does nothing).
enum class TurnoverMode { None, BySecurity, ByClient };

// The item index of WriteModeRadioGroup: 0 FromStart, 1 Append, any other
// (-1 none, or a value edited into the settings file) None.
constexpr WriteMode WriteModeOfIndex(int index) {
  return index == 0 ? WriteMode::FromStart : index == 1 ? WriteMode::Append : WriteMode::None;
}

// The item index of OborotModeRadioGroup: 0 BySecurity, 1 ByClient, any
// other None.
constexpr TurnoverMode TurnoverModeOfIndex(int index) {
  return index == 0 ? TurnoverMode::BySecurity : index == 1 ? TurnoverMode::ByClient : TurnoverMode::None;
}

}  // namespace rts
