// The command table: each command with its syntax, help, arguments, options
// and handler; the handlers live in a file per group of commands. A new
// command is one row here and one handler.
#include "cli/commands.h"

#include "cli/build_commands.h"
#include "cli/project_commands.h"
#include "cli/report_commands.h"

#include <set>
#include <sstream>

namespace cli {

namespace {

// One row of the command table. checkArguments, helpText, usesLookupTexts and runCommand all reach
// it through findCommand.
struct CommandSpec {
    const char* name;
    const char* syntax;      // after "ostrel-cli"
    const char* description; // English
    // minArgs and maxArgs bound the number of positional words after the command.
    std::size_t minArgs;
    std::size_t maxArgs;
    // Of --description, --force, --panel, --format and --output, any one given but not listed here
    // is a usage error. The same names pick the rows of kCommandOptions shown in the command's
    // help.
    std::set<std::string> options; // beyond the global ones
    int (*handler)(CommandContext&);
    // Where the counts alone do not decide: told whether the counts fit, says
    // whether the whole command line does.
    bool (*fits)(const Arguments&, bool countsFit) = nullptr;
    // Whether it reads the lookup tables, which then come in the run's language.
    bool lookupTexts = true;
};

// A file or --panel, never both.
bool imageSource(const Arguments& a, bool)
{
    // True when exactly one of "one positional word" and "--panel given" holds; countsFit is not
    // consulted.
    return (a.positional.size() == 1) != a.panel.has_value();
}

bool formatAndOutput(const Arguments& a, bool countsFit)
{
    // The counts must fit and both options must be given; the format value itself is not checked
    // here.
    return countsFit && a.format && a.output;
}

const std::vector<CommandSpec>& commands()
{
    // Static, so the pointers findCommand returns stay valid for the whole run; the order here is
    // the order of the help. list and image set lookupTexts to false.
    static const std::vector<CommandSpec> list{
        {"new", "new", "Creates a new project in the work directory.", 0, 0, {}, newProject},
        {"open", "open NAME VERSION", "Opens a saved project version.", 2, 2, {}, openProject},
        {"save", "save", "Saves the open project under its name and version.", 0, 0, {}, saveProject},
        {"save-as", "save-as NAME VERSION [--description TEXT]",
         "Saves the open project under a name and version.", 2, 2, {"--description"}, saveProjectAs},
        {"list", "list", "Lists the saved projects with their versions, descriptions and compile times.", 0, 0, {},
         listProjects, nullptr, false},
        {"delete", "delete NAME VERSION", "Deletes a saved project version.", 2, 2, {}, deleteProject},
        {"import", "import FILE.ovx", "Imports a project archive as the open project.", 1, 1, {}, importProject},
        {"export", "export FILE.ovx", "Exports the open project as a project archive.", 1, 1, {}, exportProject},
        {"validate", "validate", "Validates the open project and lists its findings.", 0, 0, {}, validateProject},
        {"build", "build [--force]", "Validates the open project and builds its configuration images.", 0, 0,
         {"--force"}, buildImages},
        {"image", "image FILE | --panel N", "Shows the header and directory of a configuration image.", 0, 1,
         {"--panel"}, showImage, imageSource, false},
        {"report", "report system-errors --format pdf|txt|csv|html --output FILE",
         "Writes the System Error Report of the open project.", 1, 1, {"--format", "--output"}, writeReport,
         formatAndOutput},
    };
    return list;
}

const CommandSpec* findCommand(const std::string& name)
{
    // Exact, case-sensitive match of the name; nullptr for an unknown command.
    for (const auto& c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

struct OptionHelp {
    const char* syntax;
    const char* description;
};

// Rows for the help only; parseArguments recognises the options by its own comparisons.
const OptionHelp kGlobalOptions[] = {
    {"--root DIR", "Uses DIR as Root for this run; the settings stay as they are."},
    {"--lang N", "Shows the texts in language N (0 to 8) for this run."},
    {"--json", "Prints one JSON object on standard output."},
    {"--yes", "Answers Yes to every confirmation."},
    {"--discard", "Answers No when asked to save the changes of the open project."},
    {"--quiet", "Prints no progress and no messages; results and errors only."},
    {"--help", "Shows this help, or the help of a command."},
};

// The text before the first space is the option name that helpText matches against
// CommandSpec::options.
const OptionHelp kCommandOptions[] = {
    {"--description TEXT", "The description of the changes; the current one when left out."},
    {"--force", "Builds the images even when the project has not changed since the last build."},
    {"--panel N", "The built image of panel N in the work directory."},
    {"--format F", "pdf, txt, csv or html."},
    {"--output FILE", "The file to write."},
};

const OptionHelp kExitStatuses[] = {
    {"0", "The command completed."},
    {"1", "The command failed; one line on standard error says why."},
    {"2", "The command line is wrong."},
    {"3", "Findings: the validation found problems, or an image's check value does not verify."},
    {"4", "A confirmation was refused: run again with --yes."},
};

int parseNumber(const std::string& text, const std::string& option, const store::AppState& state)
{
    try {
        std::size_t used = 0;
        // std::stoi throws when there are no digits or the number is out of range. used must reach
        // the end of the text, so "3x" is refused; std::stoi skips leading blanks, so " 3" gives
        // 3.
        int n = std::stoi(text, &used);
        if (used == text.size())
            return n;
    } catch (const std::exception&) {
    }
    // A throw from std::stoi and a partial parse both end here.
    throw CliError{kUsage, state.format("The option %s needs a number, not %s.", option, text)};
}

} // namespace

bool knownCommand(const std::string& command)
{
    return findCommand(command) != nullptr;
}

bool usesLookupTexts(const std::string& command)
{
    const CommandSpec* spec = findCommand(command);
    return spec && spec->lookupTexts;
}

Arguments parseArguments(const std::vector<std::string>& argv, const store::AppState& state)
{
    Arguments a;
    // Options may stand anywhere. The first word without "--" is the command and the rest are
    // positional, so "-x" or "-" counts as a word; only "-h" is rewritten first.
    for (std::size_t i = 0; i < argv.size(); ++i) {
        std::string arg = argv[i];
        if (arg == "-h")
            arg = "--help";
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (a.command.empty())
                a.command = arg;
            else
                a.positional.push_back(arg);
            continue;
        }
        std::optional<std::string> inlineValue;
        // The word is split at its first '=', so "--root=a=b" gives the value "a=b", and "--root="
        // gives an empty one.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Without an inline value, the next word is taken whatever it is, so "--root --json" uses
        // "--json" as the Root.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argv.size())
                throw CliError{kUsage, state.format("The option %s needs a value.", arg)};
            return argv[++i];
        };
        // A flag with an inline value, such as "--yes=1", is a usage error.
        auto flag = [&](bool& f) {
            if (inlineValue)
                throw CliError{kUsage, state.format("The option %s takes no value.", arg)};
            f = true;
        };
        if (arg == "--root")
            a.root = value();
        else if (arg == "--lang") {
            const int n = parseNumber(value(), arg, state);
            // --lang is range-checked here, while --panel is only required to be a number.
            if (n < 0 || n > 8)
                throw CliError{kUsage, state.format("The language %d does not exist: use 0 to 8.", n)};
            a.language = n;
        } else if (arg == "--json")
            flag(a.json);
        else if (arg == "--yes")
            flag(a.yes);
        else if (arg == "--discard")
            flag(a.discard);
        else if (arg == "--quiet")
            flag(a.quiet);
        else if (arg == "--help")
            flag(a.help);
        else if (arg == "--force")
            flag(a.force);
        else if (arg == "--description")
            a.description = value();
        else if (arg == "--panel")
            a.panel = parseNumber(value(), arg, state);
        else if (arg == "--format")
            a.format = value();
        else if (arg == "--output")
            a.output = value();
        else
            throw CliError{kUsage, state.format("Unknown option %s.", arg)};
    }
    return a;
}

void checkArguments(const Arguments& a, const store::AppState& state)
{
    if (a.command.empty())
        throw CliError{kUsage, state.format("No command given: see %s.", std::string("ostrel-cli --help"))};
    const CommandSpec* spec = findCommand(a.command);
    if (!spec)
        throw CliError{kUsage, state.format("Unknown command %s.", a.command)};
    const std::string usage = state.format("Usage: %s", "ostrel-cli " + std::string(spec->syntax));
    // The global options are not in this list, so any command accepts them.
    const std::pair<const char*, bool> given[] = {{"--description", a.description.has_value()},
                                                  {"--force", a.force},
                                                  {"--panel", a.panel.has_value()},
                                                  {"--format", a.format.has_value()},
                                                  {"--output", a.output.has_value()}};
    for (const auto& [option, on] : given)
        if (on && !spec->options.count(option))
            throw CliError{kUsage, state.format("The option %s does not go with %s.", option, a.command) + " " + usage};
    const std::size_t n = a.positional.size();
    bool ok = n >= spec->minArgs && n <= spec->maxArgs;
    // fits receives the result of the count check and its answer replaces it.
    if (spec->fits)
        ok = spec->fits(a, ok);
    if (!ok)
        throw CliError{kUsage, usage};
}

std::string helpText(const std::string& command, const store::AppState& state)
{
    std::ostringstream s;
    // The left column is padded to width. Text that reaches width puts the description on the next
    // line under the column: the report syntax, about 60 characters, wraps at width 44.
    auto row = [&](const std::string& left, const std::string& right, int width) {
        s << "  " << left;
        if (int(left.size()) >= width)
            s << "\n  " << std::string(std::size_t(width), ' ');
        else
            s << std::string(std::size_t(width) - left.size(), ' ');
        s << right << "\n";
    };
    if (const CommandSpec* spec = findCommand(command)) {
        s << state.format("Usage: %s", "ostrel-cli [global options] " + std::string(spec->syntax)) << "\n\n"
          << state.Translate(spec->description) << "\n";
        bool header = false;
        for (const auto& o : kCommandOptions) {
            // "--panel N" gives "--panel"; "--force" has no space, so find returns npos and the
            // whole text is the name.
            const std::string name = std::string(o.syntax).substr(0, std::string(o.syntax).find(' '));
            if (!spec->options.count(name))
                continue;
            // The heading is printed once, before the first matching option; a command with no
            // options gets no "Options:" section.
            if (!header)
                s << "\n" << state.Translate("Options:") << "\n";
            header = true;
            row(o.syntax, state.Translate(o.description), 20);
        }
        s << "\n" << state.format("Global options and exit statuses: see %s.", std::string("ostrel-cli --help"))
          << "\n";
        return s.str();
    }
    // An empty or unknown command gets the help of the whole program.
    s << state.format("Usage: %s", std::string("ostrel-cli [global options] COMMAND [arguments]")) << "\n\n"
      << state.Translate("Commands:") << "\n";
    for (const auto& c : commands())
        row(c.syntax, state.Translate(c.description), 44);
    s << "\n" << state.Translate("Global options:") << "\n";
    for (const auto& o : kGlobalOptions)
        row(o.syntax, state.Translate(o.description), 12);
    s << "\n" << state.Translate("Exit status:") << "\n";
    for (const auto& e : kExitStatuses)
        row(e.syntax, state.Translate(e.description), 3);
    return s.str();
}

int runCommand(const Context& context)
{
    // An unknown name throws a usage error instead of dereferencing a null spec.
    const CommandSpec* spec = findCommand(context.args.command);
    if (!spec)
        throw CliError{kUsage, context.state.format("Unknown command %s.", context.args.command)};
    // The CommandContext lives on this frame for the whole handler call, because the bodies call
    // back into it and it cannot be copied.
    CommandContext command(context);
    return spec->handler(command);
}

} // namespace cli
