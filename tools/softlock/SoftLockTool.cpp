// SoftlockMain: runs the command and turns how it ended into messages and an exit status.
#include "SoftLockTool.h"

#include "CommandLine.h"
#include "Commands.h"
#include "CompanyFields.h"
#include "Errors.h"
#include "Help.h"
#include "Output.h"
#include "Secrets.h"
#include "SoftLockPorts.h"
#include "ToolTexts.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace softlocktool {
namespace {

constexpr std::string_view Program = "softlock";

struct Command {
    const char* Name;
    std::vector<OptionSpec> Options;
    int (*Run)(Context&, const Parsed&);
    LockArgument Lock = LockArgument::None;
};

const std::vector<Command>& CommandTable() {
    static const std::vector<Command> commands{
        {"create", WithSecrets({{"id", true}, {"upgraded", false}, {"force", false}}), Create},
        {"list", {{"drawer", false}}, List},
        {"show", {{"secrets", true}}, Show, LockArgument::Plugged},
        {"unplug", {}, Unplug, LockArgument::Plugged},
        {"plug", {}, Plug, LockArgument::InDrawer},
        {"read", WithSecrets({}), Read, LockArgument::Plugged},
        {"write", WithSecrets({{"hex", true}}), Write, LockArgument::Plugged},
        {"upgrade", WithSecrets({}), Upgrade, LockArgument::Plugged},
        {"set-code", WithSecrets({{"raw", true}, {"bytes", false}}), SetCode,
         LockArgument::Plugged},
        {"set-category", WithSecrets({{"gbk", false}, {"bytes", false}}), SetCategory,
         LockArgument::Plugged},
        {"fault", {{"every", false}, {"clear", false}}, SetFault, LockArgument::Plugged},
        {"ports", {}, PrintPorts},
    };
    return commands;
}

// Every option a command takes but --help: its own, and --ports DIR.
std::vector<OptionSpec> OptionsOf(const Command& command) {
    std::vector<OptionSpec> options = command.Options;
    options.push_back({"ports", true, OptionCompletion::Directory});
    return options;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : CommandTable()) {
        if (name == command.Name) {
            return &command;
        }
    }
    return nullptr;
}

// --ports DIR: the ports directory for one command, as SOFTLOCK_PORTS names it for the driver;
// the variable is as it was afterwards (the tests run commands in their own process).
class TPortsOption {
public:
    explicit TPortsOption(const std::optional<std::string>& dir) {
        if (!dir) {
            return;
        }
        if (dir->empty()) {
            Usage(ToolTexts().PortsNeedsDir);
        }
        if (const char* saved = std::getenv(softlock::PortsVariable)) {
            Saved_ = saved;
        }
        Set_ = true;
        ::setenv(softlock::PortsVariable, dir->c_str(), 1);
    }
    ~TPortsOption() {
        if (Set_) {
            Saved_ ? ::setenv(softlock::PortsVariable, Saved_->c_str(), 1)
                   : ::unsetenv(softlock::PortsVariable);
        }
    }
    TPortsOption(const TPortsOption&) = delete;
    TPortsOption& operator=(const TPortsOption&) = delete;

private:
    std::optional<std::string> Saved_;
    bool Set_ = false;
};

int Run(Context& context, const std::vector<std::string>& words, std::string& command) {
    if (words.empty()) {
        Usage(ToolTexts().CommandNeeded);
    }
    command = words[0];
    if (command == "--version" || command == "-v") {
        if (words.size() > 1) {
            Usage(Fill(ToolTexts().Unexpected, {Quote(words[1])}));
        }
        context.Out << Program << " " << LOCKUTIL_PRODUCT_VERSION << "\n";
        return SoftlockExitOk;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        if (words.size() > 1 && command == "help") {
            const Command* named = FindCommand(words[1]);
            if (named == nullptr) {
                Usage(Fill(ToolTexts().UnknownCommand, {Quote(words[1])}));
            }
            context.Out << CommandHelp(named->Name);
            return SoftlockExitOk;
        }
        context.Out << TopHelp();
        return SoftlockExitOk;
    }
    const Command* found = FindCommand(command);
    if (found == nullptr) {
        Usage(Fill(ToolTexts().UnknownCommand, {Quote(command)}));
    }
    const Parsed parsed =
        ParseArguments(command, {words.begin() + 1, words.end()}, OptionsOf(*found));
    if (parsed.Help) {
        context.Out << CommandHelp(found->Name);
        return SoftlockExitOk;
    }
    RefuseSecretOptions(parsed);
    const TPortsOption ports(parsed.Value("ports"));
    return found->Run(context, parsed);
}

} // namespace

std::vector<CommandOptions> CommandsAndOptions() {
    std::vector<CommandOptions> commands;
    for (const Command& command : CommandTable()) {
        commands.push_back({command.Name, OptionsOf(command), command.Lock});
    }
    return commands;
}

} // namespace softlocktool

int SoftlockMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    using namespace softlocktool;
    std::string command;
    try {
        Context context{out, err};
        std::vector<std::string> words;
        for (int i = 1; i < argc; ++i) {
            words.emplace_back(argv[i] != nullptr ? argv[i] : "");
        }
        return Run(context, words, command);
    } catch (const UsageError& e) {
        err << Program << ": " << ShownMessage(e.Message) << "\n";
        for (const std::string& further : e.More) {
            err << Program << ": " << ShownMessage(further) << "\n";
        }
        err << (FindCommand(command) != nullptr ? Fill(ToolTexts().TryCommand, {command})
                                                : std::string(ToolTexts().TryTool))
            << "\n";
        return SoftlockExitUsage;
    } catch (const Failure& e) {
        err << Program << ": " << ShownMessage(e.Message) << "\n";
        return SoftlockExitFailed;
    } catch (const std::bad_alloc&) {
        err << Program << ": out of memory\n";
        return SoftlockExitFailed;
    } catch (const std::exception& e) {
        err << Program << ": " << ShownMessage(e.what()) << "\n";
        return SoftlockExitFailed;
    } catch (...) {
        err << Program << ": unexpected failure\n";
        return SoftlockExitFailed;
    }
}

TSoftlockOptions SoftlockOptions() {
    using namespace softlocktool;
    // What Run reads before a command, and what ParseArguments gives every command.
    std::set<std::string> taken{"-h", "--help", "-v", "--version", "--ports"};
    std::set<std::string> refused;
    for (const Command& command : CommandTable()) {
        for (const OptionSpec& option : command.Options) {
            (IsRefusedSecretOption(option.Name) ? refused : taken)
                .insert(std::string("--") + option.Name);
        }
    }
    return {{taken.begin(), taken.end()}, {refused.begin(), refused.end()}};
}
