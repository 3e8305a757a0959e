// A softlock command's arguments read with getopt_long, and the checks that make usage errors.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softlocktool {

// What the shells' completion offers for an option: its value as text of the user's own, a
// file, a folder; or not the option at all (one taken only to be refused).
enum class OptionCompletion { Text, File, Directory, Never };

// One long option a command takes, with or without a value.
struct OptionSpec {
    const char* Name;
    bool TakesValue;
    OptionCompletion Completion = OptionCompletion::Text;
};

// What getopt_long made of a command's arguments.
struct Parsed {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Values;
    bool Help = false;

    bool Has(const std::string& name) const { return Values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const {
        const auto it = Values.find(name);
        return it == Values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// Options and positional arguments may come in any order, each command knowing only its own
// options and --help; an unknown option or one without its value is a usage error.
Parsed ParseArguments(const std::string& command, const std::vector<std::string>& arguments,
                      const std::vector<OptionSpec>& options);

// A command runs only with exactly its count of positional arguments; names name them for the
// message when some are missing.
void ExpectPositional(const Parsed& parsed, std::size_t count,
                      std::initializer_list<const char*> names);

// A name that is not a plain file name never reaches the ports directory: a usage error.
std::string LockName(const std::string& name);

} // namespace softlocktool
