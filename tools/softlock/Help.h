// The softlock tool's help texts: the overview and each command's.
#pragma once

#include <string>
#include <string_view>

namespace softlocktool {

// 'softlock --help' and 'softlock help' show what the tool can do at a glance.
std::string_view TopHelp();

// 'softlock help COMMAND' and 'softlock COMMAND --help' show a command's arguments and options;
// the empty text for a name that is no command.
std::string CommandHelp(std::string_view command);

} // namespace softlocktool
