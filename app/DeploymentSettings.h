// The deployment settings file: the lock secrets, the update server and the lock driver to use.
#pragma once

#include "LockSettings.h"

#include <QString>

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
    QString SettingsFile;     // the file the operator edits to change these
};

// Why the settings could not be used: the file and the key, never the value.
struct TSettingsError {
    QString File;
    QString Key; // "[Section] Name", or empty when the file itself is the problem
    QString Problem;
    // One message for the operator, in Chinese.
    QString Message() const;
};

// The file a user's settings are read from; a system-wide file stands behind it.
QString UserSettingsFile();
// The system-wide settings file.
QString SystemSettingsFile();

// Reads and checks the settings at the platform's usual place (the user's file, falling back
// to the system-wide one key by key). False with error filled when anything is missing or bad.
bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error);

// Reads and checks one settings file.
bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error);
