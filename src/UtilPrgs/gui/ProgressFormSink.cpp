/*
 * Turns ProgressSink calls into a TProgressForm. Start converts the UTF-8 caption and step names,
 * builds a new window for the owner and shows it. UpdateStep and Finish pass their calls on, and
 * do nothing before Start.
 */
#include "UtilPrgs/gui/ProgressFormSink.h"

#include "UtilPrgs/gui/TProgressForm.h"

ProgressFormSink::ProgressFormSink(QWidget* owner) : owner_(owner) {}

ProgressFormSink::~ProgressFormSink() = default;

void ProgressFormSink::Start(const std::string& caption, const std::vector<std::string>& steps) {
  QStringList names;
  for (const std::string& s : steps) names << QString::fromStdString(s);
  form_ = std::make_unique<TProgressForm>(owner_, QString::fromStdString(caption), names);
  form_->show();
}

void ProgressFormSink::UpdateStep(int stepIndex, int position, int total) {
  if (form_) form_->UpdateStep(stepIndex, position, total);
}

void ProgressFormSink::Finish() {
  if (form_) form_->Finish();
}
