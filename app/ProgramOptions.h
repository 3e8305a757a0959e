// The window program's own options by name: its command line reads them, and the shells'
// completion is made from them.
#pragma once

struct TProgramOption {
    const char* Name;      // the long name, without "--"
    const char* Short;     // the one-letter name, or nullptr
    const char* ValueName; // the value as the help names it, or nullptr for a flag
    bool Path = false;     // the value is a file's path
};

inline constexpr TProgramOption ProgramHelpOption{"help", "h", nullptr};
inline constexpr TProgramOption ProgramVersionOption{"version", "v", nullptr};
inline constexpr TProgramOption ProgramSettingsOption{"settings", nullptr, "FILE", true};
inline constexpr TProgramOption ProgramNoSkinOption{"no-skin", nullptr, nullptr};

// In the order the help lists them.
inline constexpr TProgramOption ProgramOptionTable[] = {ProgramHelpOption, ProgramVersionOption,
                                                        ProgramSettingsOption, ProgramNoSkinOption};
