// Reading a softlock command's arguments with glibc's getopt_long.
#include "CommandLine.h"

#include "Errors.h"
#include "Output.h"
#include "SoftLockPorts.h"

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
            Usage("option " + Quote(seen) + " needs a value");
        } else if (optopt >= FirstOption) {
            // A value given to an option that takes none: named without it.
            Usage("option " + Quote(seen.substr(0, seen.find('='))) + " takes no value");
        } else {
            // The option alone: a value given with '=' may be a secret.
            Usage("unknown option " + (optopt != 0
                                           ? Quote(std::string("-") + static_cast<char>(optopt))
                                           : Quote(seen.substr(0, seen.find('=')))));
        }
    }
    for (int i = optind; i < argc; ++i) {
        parsed.Positional.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return parsed;
}

void ExpectPositional(const Parsed& parsed, std::size_t count, std::string_view what) {
    if (parsed.Positional.size() < count) {
        Usage("missing " + std::string(what));
    }
    if (parsed.Positional.size() > count) {
        Usage("unexpected argument " + Quote(parsed.Positional[count]));
    }
}

std::string LockName(const std::string& name) {
    if (!softlock::IsLockName(name)) {
        Usage(Quote(name) +
              " is not a lock name (letters, digits, '-', '_' and '.', not starting with '.')");
    }
    return name;
}

} // namespace softlocktool
