// The deployment settings: the lock secrets, the update server and the lock driver to use, read
// by the one reader that the program and the softlock tool share.
#pragma once

#include "LockSettings.h"
#include "SettingsError.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// Which lock driver the program talks to.
enum class TDriverKind { SoftLock, Library };

// Everything the program takes from its deployment; read once at start-up.
struct TDeploymentSettings {
    TLockSettings Lock;
    std::string ServerAddress; // the update server, dotted-decimal IPv4
    TDriverKind Driver = TDriverKind::SoftLock;
    QString DriverLibrary;    // path of the driver library when Driver is Library
    QString DriverEntryPoint; // exported name of its entry point
    QString SettingsFile;     // the file that chose the driver (else the first looked at)
    bool SkinActive = true;   // false: the platform's own look instead of the built-in skin
};

// What the files give, each value only when a file has its key; every value given is checked.
// The softlock tool takes what it needs from here, the program all of it.
struct TSettingsValues {
    std::optional<TAccessWords> LegacyWords;
    std::optional<TAccessWords> CurrentWords;
    std::optional<std::string> UpgradeText;
    std::optional<std::string> EnterpriseKey; // its bytes in code page 936
    std::optional<std::string> ServerAddress;
    std::optional<TDriverKind> Driver;
    QString DriverLibrary;
    QString DriverEntryPoint;
    QString DriverFile;             // the file that gave [Driver] Kind
    std::optional<bool> SkinActive; // [Skin] Active
    QStringList LookedAt;           // every file looked at, in order
    QStringList Found;              // those of them that exist
};

// Reads the files in order, key by key: the first file that has a key gives it, and a file is
// checked and read only when a key is still missing. False with error filled when a file is not
// a readable settings file or a value given is bad; a key no file has is not an error here.
bool ReadSettingsValues(const QStringList& files, TSettingsValues& values, TSettingsError& error);

// Reads and checks the settings at the places SettingsFilePlaces() lists. False with error
// filled when anything is missing or bad.
bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error);

// Reads and checks one settings file.
bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error);

// Four access words as the settings write them: numbers 0 to 65535, decimal (at most five
// digits) or 0x-hexadecimal, separated by commas. The one rule, for files and command lines.
std::optional<TAccessWords> ParseAccessWords(const QString& text);
