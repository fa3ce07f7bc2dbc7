// The main window's stored controls: the section of the settings file that
// keeps the main window (its placement and its controls' values) and the
// key of each control, spelled once for the window that writes them and
// for rtsbatch, which takes them as its defaults.
//
// A stored format: settings files written by every earlier version use
// these names, so they never change.  Values are the controls' texts
// (Windows-1251, as typed), item indexes of the radio groups (integers,
// -1 for none; see RTS/Modes.h) and check states ("True" / "False").
#pragma once

namespace rts::stored {

inline constexpr char kSection[] = "TRTSForm";

// In the order the window stores them.
inline constexpr char kInFileName[] = "InFilenameEdit_Text";
inline constexpr char kOutFileName[] = "OutFilenameEdit_Text";
inline constexpr char kBrokerAcc[] = "BrokerAccEdit_Text";
inline constexpr char kMaxClient[] = "MaxClientEdit_Text";
inline constexpr char kMinClient[] = "MinClientEdit_Text";
inline constexpr char kTurnoverMode[] = "OborotModeRadioGroup_ItemIndex";
inline constexpr char kWriteMode[] = "WriteModeRadioGroup_ItemIndex";
inline constexpr char kMergeOrders[] = "SqueeseClaineCheckBox_Checked";
inline constexpr char kTradeDate[] = "TorgDateEdit_Text";
inline constexpr char kSqueezeClient[] = "SqueeseClientCheckBox_Checked";

}  // namespace rts::stored
