// Progress of long rtsbatch work (reading a big report, the export, the
// turnovers) on a terminal: one line on standard error,
//
//   Экспорт данных в OUT [#########...........] 45 000 / 100 000  21 300/с  осталось 0:03
//
// with the count, the rate and the time left, redrawn at most ten times a
// second and cleared when the work is done, so that the messages and the
// output that follow stand on clean lines.  A total that is not known
// (< 0) shows the count and the rate only.  A message printed meanwhile
// clears the line first (ClearProgressLine), and the next update draws it
// again below the message.
//
// The display is only for a person at a terminal: MakeProgress gives it
// when standard error is a terminal and the command is not --quiet, and a
// display that shows nothing otherwise.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UtilPrgs/Progress.h"

namespace rts::batch {

// How a count reads: plain ("45 000 / 100 000") or in a unit made of
// `perUnit` counted units ("12.5 / 95.0 МБ" for KiB counted, 1024 per MB).
struct ProgressUnits {
  const char* label = nullptr;  // UTF-8; nullptr = plain count
  double perUnit = 1;
};

class TerminalProgress : public ProgressSink {
 public:
  // `width`: the terminal's columns; `clock`: seconds (tests fix it;
  // empty = the steady clock).
  TerminalProgress(std::FILE* out, int width, ProgressUnits units = {},
                   std::function<double()> clock = {});
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void Start(const std::string& caption, const std::vector<std::string>& steps) override;
  void UpdateStep(int stepIndex, int position, int total) override;
  void Finish() override;  // clears the line; does not wait

  // Clears the line when it is drawn (before a message is printed).
  void Clear();

  // The line for these figures, `elapsed` seconds after Start, fitted to
  // the width (for tests and for drawing).
  std::string Line(int position, int total, double elapsed) const;

 private:
  double Now() const;

  // Invariant: `drawn_` is true while a line stands on the terminal
  // without its end; `start_` is the clock at Start; `lastDraw_` the clock
  // at the last drawing (-1 before the first); `label_` is the caption
  // (UTF-8) the line begins with.
  std::FILE* out_;
  int width_;
  ProgressUnits units_;
  std::function<double()> clock_;
  std::string label_;
  double start_ = 0;
  double lastDraw_ = -1;
  bool drawn_ = false;
};

// The display for a command: a TerminalProgress on standard error when it
// is a terminal and not `quiet`, else one that shows nothing.
std::unique_ptr<ProgressSink> MakeProgress(bool quiet, ProgressUnits units = {});

// Clears the progress line of the live terminal display, if one is drawn.
// BatchPresenter calls it before every message.
void ClearProgressLine();

}  // namespace rts::batch
