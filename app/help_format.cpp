#include "app/help_format.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(30); }

  // "-v, --verbose", "--[no-]skin" for a flag and its opposite; a positional by its name.
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return option->get_name(true, false);
    const std::vector<std::string>& longNames = option->get_lnames();
    std::string names;
    for (const std::string& name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : longNames) {
      if (name.rfind("no-", 0) == 0 && std::find(longNames.begin(), longNames.end(), name.substr(3)) != longNames.end())
        continue;
      const bool negated = std::find(longNames.begin(), longNames.end(), "no-" + name) != longNames.end();
      names += (names.empty() ? "--" : ", --") + std::string(negated ? "[no-]" : "") + name;
    }
    return names;
  }

  // The value an option takes, by the name its help uses ("N", "FILE"), and nothing for a flag or
  // a positional.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_type_size() == 0) return "";
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    return " " + option->get_type_name();
  }
};

}  // namespace

void UseHelpFormat(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "print this help");
}
