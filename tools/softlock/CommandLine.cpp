// Reading a softlock command's arguments with glibc's getopt_long.
#include "CommandLine.h"

#include "Errors.h"
#include "Output.h"
#include "SoftLockPorts.h"
#include "ToolTexts.h"

#include <getopt.h>

namespace softlocktool {

Parsed ParseArguments(const std::string& command, const std::vector<std::string>& arguments,
                      const std::vector<OptionSpec>& options) {
    constexpr int FirstOption = 256;
    std::vector<option> table;
    for (std::size_t i = 0; i < options.size(); ++i) {
        table.push_back({options[i].Name, options[i].TakesValue ? required_argument : no_argument,
                         nullptr, FirstOption + static_cast<int>(i)});
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> words{command};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Parsed parsed;
    // "-": arguments come back in order whatever POSIXLY_CORRECT says; ":": a missing value
    // is told apart from an unknown option. optind 0 starts getopt afresh on every call.
    optind = 0;
    opterr = 0;
    int c = 0;
    while ((c = ::getopt_long(argc, argv.data(), "-:h", table.data(), nullptr)) != -1) {
        const std::string seen =
            optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
        if (c == 1) {
            parsed.Positional.emplace_back(optarg);
        } else if (c == 'h') {
            parsed.Help = true;
        } else if (c >= FirstOption) {
            parsed.Values[options[static_cast<std::size_t>(c - FirstOption)].Name] =
                optarg != nullptr ? optarg : "";
        } else if (c == ':') {
            Usage(Fill(ToolTexts().NeedsValue, {Quote(seen)}));
        } else if (optopt >= FirstOption) {
            // A value given to an option that takes none: named without it.
            Usage(Fill(ToolTexts().TakesNoValue, {Quote(seen.substr(0, seen.find('=')))}));
        } else {
            // The option alone: a value given with '=' may be a secret.
            Usage(Fill(ToolTexts().UnknownOption,
                       {optopt != 0 ? Quote(std::string("-") + static_cast<char>(optopt))
                                    : Quote(seen.substr(0, seen.find('=')))}));
        }
    }
    for (int i = optind; i < argc; ++i) {
        parsed.Positional.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return parsed;
}

void ExpectPositional(const Parsed& parsed, std::size_t count,
                      std::initializer_list<const char*> names) {
    if (parsed.Positional.size() < count) {
        Usage(Fill(ToolTexts().Missing, {ToolList(names)}));
    }
    if (parsed.Positional.size() > count) {
        Usage(Fill(ToolTexts().Unexpected, {Quote(parsed.Positional[count])}));
    }
}

std::string LockName(const std::string& name) {
    if (!softlock::IsLockName(name)) {
        Usage(Fill(ToolTexts().NotALockName, {Quote(name)}));
    }
    return name;
}

} // namespace softlocktool
