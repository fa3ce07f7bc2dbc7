#include "batch/StandardOutput.h"

#include <cerrno>
#include <cstdio>

#include "Utils/Platform.h"
#include "batch/Command.h"

namespace rts::batch {

namespace {

// The first failure of a write to standard output (0: none yet).
int firstError = 0;

// stdio's write call of the checked stream: every byte is taken, written
// while no write has failed, dropped after.
ssize_t WriteOut(void*, const char* data, size_t n) {
  if (firstError == 0) firstError = platform::WriteStandardOutput(data, n);
  return static_cast<ssize_t>(n);
}

}  // namespace

std::string StandardOutputFailureText(int error) {
  return "Ошибка записи в стандартный вывод: " + platform::ErrorText(error);
}

void InstallCheckedStandardOutput() {
  const cookie_io_functions_t calls{nullptr, WriteOut, nullptr, nullptr};
  std::FILE* checked = ::fopencookie(nullptr, "w", calls);
  if (!checked) return;  // no memory for it: stdout stays as it was
  // A terminal sees each line as it is printed, as it would from stdout.
  std::setvbuf(checked, nullptr, platform::StandardOutputIsTerminal() ? _IOLBF : _IOFBF, BUFSIZ);
  std::fflush(stdout);
  stdout = checked;  // glibc's stdout is a variable meant to be set so
}

int FinishStandardOutput(int code) {
  std::fflush(stdout);
  if (firstError == 0) return code;
  if (firstError == EPIPE) platform::EndByBrokenPipe();
  std::fprintf(stderr, "%s\n", StandardOutputFailureText(firstError).c_str());
  return code == kDone ? kFailed : code;
}

}  // namespace rts::batch
