// The progress window as core code sees it: a rts::ProgressSink that shows
// a TProgressForm while an operation runs, so that a window's unit drives
// the progress window without knowing its class.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UtilPrgs/Progress.h"

class QWidget;
class TProgressForm;

// Drives a TProgressForm owned by the given window from core code.
class ProgressFormSink : public rts::ProgressSink {
 public:
  explicit ProgressFormSink(QWidget* owner);
  ~ProgressFormSink() override;  // destroys the window
  void Start(const std::string& caption, const std::vector<std::string>& steps) override;
  void UpdateStep(int stepIndex, int position, int total) override;
  void Finish() override;
  TProgressForm* form() const { return form_.get(); }

 private:
  QWidget* owner_;
  std::unique_ptr<TProgressForm> form_;
};
