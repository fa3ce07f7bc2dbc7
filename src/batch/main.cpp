// rtsbatch: the jobs of the window program from a shell.
//
// The frame: the subcommands registered by their files, the options every
// subcommand shares (--settings, --quiet, also after the subcommand), the
// help texts (option names English, descriptions Russian), the version,
// usage errors in Russian with exit code 2, the top-level error handler
// (a failure's own text, exit 1; a failed allocation in Russian too), and
// standard output checked once for every command (batch/StandardOutput.h).
#include "RtsVersion.h"
#include "batch/BatchPresenter.h"
#include "ExceptUnit/ExceptUnit.h"
#include "batch/Command.h"
#include "batch/StandardOutput.h"
#include "batch/TerminalProgress.h"
#include "settings/IniFile.h"
#include "Utils/Regex.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace rts::batch {

static std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

bool RegisterCommand(Command command) {
  Registry().push_back(std::move(command));
  return true;
}

std::string Globals::SettingsFile() const {
  return settingsPath.empty() ? DefaultSettingsPath() : settingsPath;
}

namespace {

const char kCommonHelp[] =
    "Общие параметры (до или после команды): --settings FILE, -q/--quiet;\n"
    "см. rtsbatch --help.\n";

const char kExitCodes[] =
    "Коды завершения:\n"
    "  0    сделано\n"
    "  1    показано сообщение об ошибке или сбой прервал действие\n"
    "  2    ошибка в командной строке\n"
    "  3    на вопрос ответ \"Нет\" (--yes отвечает \"Да\")\n"
    "  130  прервано (Ctrl+C; --timeout у sql)\n";

// The labels of the help layout in Russian.
void RussianHelp(CLI::App& app) {
  auto f = app.get_formatter();
  f->label("Usage", "Использование");
  f->label("OPTIONS", "ПАРАМЕТРЫ");
  f->label("SUBCOMMAND", "КОМАНДА");
  f->label("SUBCOMMANDS", "КОМАНДЫ");
  f->label("Positionals", "Аргументы");
  f->label("REQUIRED", "");
  f->label("TEXT", "TEXT");
  f->column_width(28);
  app.option_defaults()->group("Параметры");
  app.set_help_flag("-h,--help", "показать эту справку и выйти");
}

// The first argument that is no option nor an option's value: the command
// as typed ("" when none).
std::string TypedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--settings") ++i;
    else if (a.empty() || a[0] != '-') return a;
  }
  return {};
}

// The first argument before the command that looks like an option and is
// none of the shared ones ("" when none).
std::string UnknownOption(int argc, char** argv) {
  static const char* const kShared[] = {"--settings", "-q", "--quiet", "-h", "--help", "-V", "--version"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.empty() || a[0] != '-' || a == "-") return {};
    if (a == "--settings") {
      ++i;
      continue;
    }
    if (a.rfind("--settings=", 0) == 0) continue;
    if (std::find(std::begin(kShared), std::end(kShared), a) == std::end(kShared)) return a;
  }
  return {};
}

// A command-line error in Russian; details CLI11 gives stay as they are.
std::string UsageMessage(const CLI::ParseError& e, const std::string& typedCommand,
                         const std::string& unknownOption) {
  const std::string m = e.what();
  std::smatch g;
  if (m == "A subcommand is required") {
    if (!unknownOption.empty()) return "неизвестный параметр " + unknownOption;
    if (!typedCommand.empty()) return "неизвестная команда " + typedCommand;
    std::string names;
    for (const Command& c : Registry()) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return "не задана команда (" + names + ")";
  }
  if (std::regex_match(m, g, std::regex("(.+) is required"))) return "не задан обязательный аргумент " + g[1].str();
  if (std::regex_match(m, g, std::regex("The following arguments? (?:was|were) not expected: (.*)")))
    return "неизвестный или лишний аргумент: " + g[1].str();
  if (std::regex_match(m, g, std::regex("Could not convert: (\\S+) = (.*)")))
    return g[1].str() + ": '" + g[2].str() + "' не является числом";
  if (std::regex_match(m, g, std::regex("(\\S+): \\d+ required \\S+ missing")))
    return g[1].str() + ": не задано значение";
  if (e.get_name() == "ValidationError" && std::regex_match(m, g, std::regex("(\\S+): (.*)")))
    return g[1].str() + ": недопустимое значение (" + g[2].str() + ")";
  return m;
}

}  // namespace

}  // namespace rts::batch

int main(int argc, char** argv) {
  using namespace rts::batch;
  rts::SetRussianDateNames();
  InstallCheckedStandardOutput();
  CLI::App app{"rtsbatch " RTS_VERSION " - подготовка файла сделок РТС для ДРС из командной строки",
               "rtsbatch"};
  RussianHelp(app);
  app.set_version_flag("-V,--version", "rtsbatch " RTS_VERSION, "показать версию и выйти");
  app.require_subcommand(1);
  app.fallthrough();  // the shared options may also follow the subcommand
  Globals globals;
  app.add_option("--settings", globals.settingsPath,
                 "файл настроек (по умолчанию rts.INI в папке\n"
                 "$XDG_CONFIG_HOME или ~/.config)")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", globals.quiet,
               "не печатать строки состояния, счётчики и ход\n"
               "работы; ошибки и вопросы печатаются всегда");
  app.footer(std::string("Подробнее о команде: rtsbatch КОМАНДА --help; руководство: man rtsbatch.\n\n") +
             kExitCodes);

  auto& commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const Command& a, const Command& b) { return a.order < b.order; });
  std::function<int()> action;
  for (auto& c : commands) {
    CLI::App* sub = app.add_subcommand(c.name, c.description);
    sub->group("Команды");
    sub->get_help_ptr()->group("Параметры");
    auto run = c.setup(*sub, globals);
    for (CLI::Option* opt : sub->get_options())
      if (opt->get_positional()) opt->type_name("");
    const std::string own = sub->get_footer();
    sub->footer((own.empty() ? "" : own + "\n\n") + kCommonHelp + "\n" + kExitCodes);
    sub->callback([&action, run] { action = run; });
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where = "rtsbatch";
    for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    std::fprintf(stderr, "%s: %s\nСправка: %s --help\n", where.c_str(),
                 UsageMessage(e, TypedCommand(argc, argv), UnknownOption(argc, argv)).c_str(), where.c_str());
    return kUsage;
  }
  if (!action) return kUsage;
  int code = kFailed;
  try {
    code = action();
  } catch (const std::exception& e) {
    // The top-level error handler: the failure's own text.
    rts::batch::ClearProgressLine();
    std::fprintf(stderr, "%s\n", rts::FailureText(e).c_str());
  }
  return FinishStandardOutput(code);
}
