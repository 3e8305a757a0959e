// The deployment settings: the lock secrets, the update server and the lock driver to use, read
// by the one reader that the program and the softlock tool share.
#pragma once

#include "LockSettings.h"
#include "SettingsError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <bitset>
#include <optional>
#include <string>

// Which lock driver the program talks to.
enum class TDriverKind { SoftLock, Library };

// Every key the settings know, in the order they are read (the table in DeploymentSettings.cpp
// gives each its section, name, rule and problem).
enum class TSettingsKey {
    LegacyWords,
    CurrentWords,
    UpgradeText,
    EnterpriseKey,
    ServerAddress,
    DriverKind,
    DriverLibrary,
    DriverEntryPoint,
    SkinActive,
    HistoryPath,
    HistoryActive,
    HistoryRequired,
    HistoryDatabase,
    HistoryPassword,
    HistorySslMode,
    HistorySslCert,
    HistorySslKey,
    HistoryConnectTimeout,
    HistoryUnsentDays,
    HistoryKey,
    HistoryReaderDatabase,
    HistoryReaderPassword,
};
inline constexpr std::size_t SettingsKeyCount = 22;

// Where and whether the presses are recorded ([History]).
struct THistorySettings {
    bool Active = true;    // false: no history at all
    bool Required = false; // true: a press whose record cannot be written is refused
    QString Path;          // an absolute file; empty for the default under the state directory
    // The team's central database, as a libpq connection string; empty: the local file alone.
    // Kept as text: only the history library, loaded on the first press, parses it.
    QString Database;
    QString Password; // a secret: handed to the database driver, never shown
    QString SslMode;  // one of libpq's sslmode values; empty: the rule for the host
    // The station's client certificate and its private key (PEM, absolute paths) for a login by
    // certificate; both or neither, empty: none.
    QString SslCert;
    QString SslKey;
    int ConnectTimeout = 2; // seconds, 1..60: bounds every send
    int UnsentDays = 7;     // days a record may wait unsent before the operator hears of it
    // An absolute path to the station's private key (PEM) for stations provisioned centrally;
    // empty: the station's own key, made beside the history.
    QString Key;
    // The central database as a reader's login sees it (the listings of every station and their
    // check), on the machines that report; empty: none. The station's own login may only hand
    // over its entries.
    QString ReaderDatabase;
    QString ReaderPassword; // a secret, as Password
};

// Everything the program takes from its deployment; read once at start-up. The softlock tool
// reads the same, and takes of it only the keys the files give (Has).
struct TDeploymentSettings {
    TLockSettings Lock;
    std::string ServerAddress; // the update server, dotted-decimal IPv4
    TDriverKind Driver = TDriverKind::SoftLock;
    QString DriverLibrary;    // path of the driver library when Driver is Library
    QString DriverEntryPoint; // exported name of its entry point
    QString SettingsFile;     // the file that chose the driver (else the first found)
    bool SkinActive = true;   // false: the platform's own look instead of the built-in skin
    THistorySettings History;

    std::bitset<SettingsKeyCount> Given; // the keys a file gave, each checked
    QStringList LookedAt;                // every file looked at, in order
    QStringList Found;                   // those of them that exist

    // Whether a file gave key.
    bool Has(TSettingsKey key) const { return Given.test(static_cast<std::size_t>(key)); }
};

// A key as messages name it: "[Section] Name".
QString SettingsKeyName(TSettingsKey key);

// A key's name inside its section ("LegacyWords").
const char* SettingsKeyShortName(TSettingsKey key);

// The section a key is in ("Lock").
const char* SettingsKeySection(TSettingsKey key);

// Reads the files in order, key by key: the first file that has a key gives it, and a file is
// checked and read only when a key is still missing. False with error filled when a file is not
// a readable settings file, or with every bad value given (the first, the others in its More);
// a key no file has is not an error here.
bool ReadSettingsValues(const QStringList& files, TDeploymentSettings& values,
                        TSettingsError& error);

// Reads the settings file given as its bytes (standard input), named name in errors, as
// ReadSettingsValues reads a file.
bool ReadSettingsBytes(const QString& name, const QByteArray& bytes, TDeploymentSettings& values,
                       TSettingsError& error);

// Reads and checks the settings at the places SettingsFilePlaces() lists. False with error
// filled when anything is missing or bad: every bad or missing value at once.
bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error);

// Reads and checks one settings file.
bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error);

// Four access words as the settings write them: numbers 0 to 65535, decimal (at most five
// digits) or 0x-hexadecimal, separated by commas. The one rule, for files and command lines.
std::optional<TAccessWords> ParseAccessWords(const QString& text);
