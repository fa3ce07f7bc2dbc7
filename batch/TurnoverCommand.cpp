// rtsbatch turnover [--out FILE] [--by security|client] [--raw]: the
// turnover button of the window.  Computes the turnovers of the output
// table into ShOb.DBF (by security) or CLOb.DBF (by client account) of the
// current folder and prints the result in the order the window shows it: a
// line of field names, then one TAB-separated line per row.  The output
// table defaults to the stored OutFilenameEdit_Text, the mode to the stored
// OborotModeRadioGroup_ItemIndex; with no mode at all the command is a
// usage error.  Messages go to standard error as the window shows them.
#include <cstdio>
#include <memory>

#include "RTS/Turnover.h"
#include "batch/BatchCommon.h"
#include "settings/IniFile.h"
#include "tableaccess/Query.h"

namespace rts::batch {
namespace {

struct TurnoverOptions {
  std::optional<std::string> out, by;
  bool raw = false;
};

// The display of a run: the result statement opened and printed.
class PrintedResult : public TurnoverDisplay {
 public:
  explicit PrintedResult(bool raw) : raw_(raw) {}
  void Show(TurnoverMode mode, const std::string& folder) override {
    TQuery result;
    result.SetDatabaseName(folder);
    result.SetSQL(mode == TurnoverMode::BySecurity ? ChareOborotSQL : ClientOborotSQL);
    result.Open();
    PrintResult(stdout, result, raw_);
  }

 private:
  bool raw_;
};

// --by, else the stored mode; -1 when there is none.
int ModeOf(const TurnoverOptions& o, const IniFile& ini) {
  if (o.by) return *o.by == "security" ? 0 : 1;
  const int stored = ini.ReadInteger("TRTSForm", "OborotModeRadioGroup_ItemIndex", -1);
  return stored == 0 || stored == 1 ? stored : -1;
}

RTS_BATCH_COMMAND(Command{
    40, "turnover", "compute the turnovers of the output table by security or by client account",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      auto o = std::make_shared<TurnoverOptions>();
      sub.add_option("--out", o->out, "output table file (default: stored OutFilenameEdit_Text)");
      sub.add_option("--by", o->by,
                     "security (ShOb.DBF) or client (CLOb.DBF) (default: stored "
                     "OborotModeRadioGroup_ItemIndex)")
          ->check(CLI::IsMember({"security", "client"}));
      sub.add_flag("--raw", o->raw, "print the values' bytes as they are (Windows-1251)");
      return [o, &globals] {
        IniFile ini(globals.SettingsFile());
        TurnoverInputs in;
        in.mode = ModeOf(*o, ini);
        if (in.mode < 0) {
          std::fprintf(stderr, "turnover: no mode: give --by security or --by client\n");
          return static_cast<int>(kUsage);
        }
        in.outFileName = OptionOrStored(o->out, ini, "OutFilenameEdit_Text");
        BatchPresenter presenter(globals.yes);
        PrintedResult display(o->raw);
        NewOborotBtnClick(in, display);
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
