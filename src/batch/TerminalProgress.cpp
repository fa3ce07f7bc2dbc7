#include "batch/TerminalProgress.h"

#include <chrono>
#include <cmath>

#include "Utils/Platform.h"

namespace rts::batch {

namespace {

constexpr double kRedrawSeconds = 0.1;  // at most ten drawings a second
constexpr double kRateAfterSeconds = 0.5;  // a rate needs some time to mean anything

TerminalProgress* gLive = nullptr;  // the display on the terminal now

// Columns a UTF-8 text takes (one per character; the texts here have no
// wide characters).
size_t Columns(const std::string& s) {
  size_t n = 0;
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `columns` characters of a UTF-8 text.
std::string FirstColumns(const std::string& s, size_t columns) {
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == columns) break;
      ++n;
    }
  }
  return s.substr(0, i);
}

// 1234567 -> "1 234 567".
std::string Grouped(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out.push_back(' ');
    out.push_back(digits[i]);
  }
  return v < 0 ? "-" + out : out;
}

std::string Fixed1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Seconds as "m:ss" or "h:mm:ss".
std::string Duration(double seconds) {
  const long long s = static_cast<long long>(std::llround(seconds));
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

}  // namespace

TerminalProgress::TerminalProgress(std::FILE* out, int width, ProgressUnits units,
                                   std::function<double()> clock)
    : out_(out), width_(width), units_(units), clock_(std::move(clock)) {}

TerminalProgress::~TerminalProgress() {
  Clear();
  if (gLive == this) gLive = nullptr;
}

double TerminalProgress::Now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TerminalProgress::Start(const std::string& caption, const std::vector<std::string>& steps) {
  label_ = caption;
  if (steps.size() > 1) label_ += ":" + steps.front();
  start_ = Now();
  lastDraw_ = -1;
  gLive = this;
}

std::string TerminalProgress::Line(int position, int total, double elapsed) const {
  const bool units = units_.label != nullptr;
  auto amount = [&](double v) { return units ? Fixed1(v / units_.perUnit) : Grouped(std::llround(v)); };
  // The figures, from the most telling to the least: a narrow terminal
  // drops the time left, then the rate.
  std::string counts = amount(position);
  if (total >= 0) counts += " / " + amount(total);
  if (units) counts += std::string(" ") + units_.label;
  std::vector<std::string> tails = {counts};
  if (elapsed >= kRateAfterSeconds && position > 0) {
    const double rate = position / elapsed;
    const std::string withRate =
        counts + "  " + amount(rate) + (units ? std::string(" ") + units_.label : std::string()) + "/с";
    tails.insert(tails.begin(), withRate);
    if (total > position) tails.insert(tails.begin(), withRate + "  осталось " + Duration((total - position) / rate));
  }
  // caption [bar] figures, within width - 1 columns (the last column of a
  // line would make some terminals wrap).
  const size_t room = width_ > 1 ? static_cast<size_t>(width_ - 1) : 0;
  std::string tail = tails.back();
  for (const auto& t : tails) {
    if (Columns(t) <= room) {
      tail = t;
      break;
    }
  }
  if (Columns(tail) >= room) return FirstColumns(tail, room);
  const size_t left = room - Columns(tail) - 1;  // for the caption and the bar
  std::string label = Columns(label_) <= left ? label_ : FirstColumns(label_, left);
  if (Columns(label) < 4 && label != label_) label.clear();  // a stump says nothing
  // The bar keeps one width while the figures grow: it leaves room for
  // the longest they come to (all done, a rate of as many digits, a time).
  size_t barWidth = 0;
  if (total > 0) {
    const std::string full = amount(total) + " / " + amount(total) + "  " + amount(total) + "/с  осталось 00:00" +
                             (units ? std::string(" ") + units_.label + " " + units_.label : std::string());
    const size_t widest = std::max(Columns(full), Columns(tail));
    const size_t forBar = room > widest + 1 ? room - widest - 1 : 0;
    if (forBar >= Columns(label) + 3 + 10) barWidth = std::min<size_t>(40, forBar - Columns(label) - 3);
  }
  std::string line = label;
  if (barWidth > 0) {
    const double share = std::min(1.0, std::max(0.0, static_cast<double>(position) / total));
    const size_t done = static_cast<size_t>(share * static_cast<double>(barWidth));
    line += " [" + std::string(done, '#') + std::string(barWidth - done, '.') + "]";
  }
  return line.empty() ? tail : line + " " + tail;
}

void TerminalProgress::UpdateStep(int, int position, int total) {
  const double now = Now();
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawSeconds && !(total >= 0 && position >= total)) return;
  lastDraw_ = now;
  gLive = this;
  const std::string line = Line(position, total, now - start_);
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void TerminalProgress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
  lastDraw_ = -1;  // drawn again at the next update
}

void TerminalProgress::Finish() {
  Clear();
  if (gLive == this) gLive = nullptr;
}

std::unique_ptr<ProgressSink> MakeProgress(bool quiet, ProgressUnits units) {
  if (quiet || !platform::IsTerminal(stderr)) return std::make_unique<NullProgress>();
  return std::make_unique<TerminalProgress>(stderr, platform::TerminalColumns(stderr), units);
}

void ClearProgressLine() {
  if (gLive) gLive->Clear();
}

}  // namespace rts::batch
