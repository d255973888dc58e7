/*
 * Reads argv into a ParsedOptions by looking each argument up in one constant table, whose rows
 * carry a member pointer to the slot to fill. ParseOptions walks the arguments once, checking
 * repetition and value as it goes, and returns through Refuse at the first fault; the rule about
 * options that must stand alone waits until the walk has ended. The path and port checks can also
 * be called on their own, so a name from another source is refused in the same words. Values are
 * views into argv, which must outlive the result.
 */
#include "app/options.h"

#include <climits>
#include <cstdio>

#include "app/port_url.h"
#include "capture/escaped_text.h"

namespace app {

namespace {

enum class Takes { Nothing, Value };
enum class Company { Any, None, Repeated };  // None: only alone; Repeated: may be given again

// An option: its long name, a short alias (or empty), whether it takes a value, where it goes.
struct OptionRow {
  std::string_view name;
  std::string_view alias;
  Takes takes;
  Company company;
  // A member pointer lets ParseOptions fill the slot without a branch for each option, and lets
  // the tables below identify an option by its slot.
  OptionValue ProgramOptions::*slot;
};

// A new option needs a row here and a field in ProgramOptions; a value that is a path also needs
// an entry in kPathOptions, and a fixed set of words needs a row in kChoices.
constexpr OptionRow kOptions[] = {
    {"--help", "-h", Takes::Nothing, Company::None, &ProgramOptions::help},
    {"--version", "", Takes::Nothing, Company::None, &ProgramOptions::version},
    {"--capture", "", Takes::Value, Company::Any, &ProgramOptions::capture},
    {"--stats", "", Takes::Value, Company::Any, &ProgramOptions::stats},
    {"--pcapng", "", Takes::Value, Company::Any, &ProgramOptions::pcapng},
    {"--list", "", Takes::Nothing, Company::None, &ProgramOptions::list},
    {"--com1", "", Takes::Value, Company::Any, &ProgramOptions::com1},
    {"--com2", "", Takes::Value, Company::Any, &ProgramOptions::com2},
    {"--echo", "", Takes::Value, Company::Any, &ProgramOptions::echo},
    {"--survey", "", Takes::Nothing, Company::Any, &ProgramOptions::survey},
    {"--poll", "", Takes::Nothing, Company::Any, &ProgramOptions::poll},
    {"--check", "", Takes::Nothing, Company::Any, &ProgramOptions::check},
    {"--range", "", Takes::Value, Company::Any, &ProgramOptions::range},
    {"--tries", "", Takes::Value, Company::Any, &ProgramOptions::tries},
    {"--expect", "", Takes::Value, Company::Any, &ProgramOptions::expect},
    {"--address", "", Takes::Value, Company::Any, &ProgramOptions::address},
    {"--for", "", Takes::Value, Company::Any, &ProgramOptions::forSeconds},
    {"--cycles", "", Takes::Value, Company::Any, &ProgramOptions::cycles},
    {"--max-loss", "", Takes::Value, Company::Any, &ProgramOptions::maxLoss},
    {"--settings", "", Takes::Value, Company::Any, &ProgramOptions::settings},
    {"--report", "", Takes::Value, Company::Repeated, &ProgramOptions::report},
    {"--metrics", "", Takes::Value, Company::Any, &ProgramOptions::metrics},
};

// The options whose value is a device path, which must be usable.
constexpr OptionValue ProgramOptions::*kPathOptions[] = {
    &ProgramOptions::com1, &ProgramOptions::com2, &ProgramOptions::settings,
    &ProgramOptions::report, &ProgramOptions::metrics};

bool TakesPath(const OptionRow& row) {
  for (OptionValue ProgramOptions::*slot : kPathOptions)
    if (row.slot == slot) return true;
  return false;
}

// The options whose value is one of a few words.
struct ChoiceRow {
  OptionValue ProgramOptions::*slot;
  // All three are compared, so a row with fewer words would hold empty views and accept an empty
  // value.
  std::string_view words[3];
  std::string_view shown;  // the words as the refusal names them
};
constexpr ChoiceRow kChoices[] = {
    {&ProgramOptions::echo, {"auto", "on", "off"}, "auto, on or off"},
};

// The refusal of a value that is none of its option's words, or empty.
std::string_view WrongChoice(const OptionRow& row, std::string_view value) {
  for (const ChoiceRow& choice : kChoices) {
    if (choice.slot != row.slot) continue;
    for (std::string_view word : choice.words)
      if (value == word) return {};
    return choice.shown;
  }
  // An option without a row takes any text, so empty means either a match or no restriction.
  return {};
}

const OptionRow* FindOption(std::string_view name) {
  // The match is exact. An empty alias is skipped, or an empty argument would match the first row
  // that has none.
  for (const OptionRow& row : kOptions)
    if (name == row.name || (!row.alias.empty() && name == row.alias)) return &row;
  return nullptr;
}

// Starts from a fresh result, so the options read before the fault are dropped with it.
ParsedOptions Refuse(std::string_view what, std::string_view argument) {
  ParsedOptions parsed;
  parsed.outcome = OptionsOutcome::Refused;
  parsed.refusal = "quillmar: ";
  parsed.refusal += what;
  parsed.refusal += " '";
  parsed.refusal += ShowArgument(argument);
  parsed.refusal += "' (try --help)";
  return parsed;
}

}  // namespace

bool UsablePath(std::string_view path) {
  // PATH_MAX counts the terminating null, so the longest path accepted has PATH_MAX - 1 bytes.
  if (path.empty() || path.size() >= PATH_MAX) return false;
  for (char c : path) {
    // Where char is signed, bytes from 0x80 up (UTF-8 names) would be negative and fail the test
    // below without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string PortNameRefusal(std::string_view source, std::string_view name) {
  if (LooksLikeUrl(name)) {
    const ParsedPortUrl parsed = ParsePortUrl(name);
    if (parsed.ok) return {};
    return "not a usable URL for " + std::string(source) + " (" + parsed.why + "):";
  }
  if (UsablePath(name)) return {};
  return "not a usable path for " + std::string(source) + ":";
}

std::string ShowArgument(std::string_view argument) {
  return capture::ShownText(argument, kShownArgumentBytes);
}

ParsedOptions ParseOptions(int argc, const char* const* argv) {
  ParsedOptions parsed;
  const OptionRow* alone = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view name = argument;
    std::string_view inlineValue;
    bool hasInlineValue = false;
    // Only a double dash allows an inline value, split at the first '=': --capture=a=b gives the
    // value a=b, while -h=x stays whole and is unknown.
    if (argument.substr(0, 2) == "--") {
      const size_t equals = argument.find('=');
      if (equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        inlineValue = argument.substr(equals + 1);
        hasInlineValue = true;
      }
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return Refuse("unknown argument", argument);
    OptionValue& value = parsed.options.*(row->slot);
    if (value.given && row->company != Company::Repeated)
      return Refuse("option given twice:", argument);
    // Must be read before given is set, because it tells a repeat from the first value.
    const bool again = value.given;
    value.given = true;
    if (row->takes == Takes::Value) {
      std::string_view text;
      if (hasInlineValue) {
        text = inlineValue;
      } else if (i + 1 < argc) {
        // Moving i on keeps the loop from reading the value as an option of its own.
        text = argv[++i];
      } else {
        return Refuse("option needs a value:", argument);
      }
      // After --report a.xml --report b.json, text is still a.xml while values holds both in
      // order.
      if (!again) value.text = text;
      value.values.push_back(text);
      if (TakesPath(*row)) {
        // A COM port may be named by URL; the other paths are files.
        const bool port = row->slot == &ProgramOptions::com1 || row->slot == &ProgramOptions::com2;
        const std::string refused =
            port ? PortNameRefusal(row->name, text)
                 : (UsablePath(text) ? std::string()
                                     : "not a usable path for " + std::string(row->name) + ":");
        if (!refused.empty()) return Refuse(refused, text);
      }
      const std::string_view wanted = WrongChoice(*row, value.text);
      if (!wanted.empty())
        return Refuse(std::string(row->name) + " takes " + std::string(wanted) + ", not",
                      value.text);
    } else if (hasInlineValue) {
      return Refuse("option takes no value:", argument);
    }
    if (row->company == Company::None && alone == nullptr) alone = row;
  }
  // argc counts the program's name, so one argument alone makes 2. With --help --echo=on it is 3,
  // and the refusal names --help. This waits for the end of the loop because the other options may
  // come later.
  if (alone != nullptr && argc > 2) return Refuse("option only works alone:", alone->name);
  // At most one of these three can be given here, so the order of the tests does not matter. With
  // none given, the outcome stays Run.
  if (parsed.options.help.given) parsed.outcome = OptionsOutcome::Help;
  if (parsed.options.version.given) parsed.outcome = OptionsOutcome::Version;
  if (parsed.options.list.given) parsed.outcome = OptionsOutcome::List;
  return parsed;
}

}  // namespace app
