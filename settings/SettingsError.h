// What can be wrong with the deployment settings, and the operator's message that says so.
#pragma once

#include "ProgramLanguage.h"

#include <QString>
#include <QStringList>

#include <vector>

// What is wrong: with a settings file itself, with one value in it, or with the driver it names.
enum class TSettingsProblem {
    // The files.
    NoFile,           // none of the files looked at exists
    BrokenLink,       // a symbolic link to nothing
    DirectoryDenied,  // a directory on the way to the file cannot be searched
    PermissionDenied, // the file cannot be read by this user
    Fifo,
    Device,
    Directory,
    NotRegularFile, // a socket or anything else that is neither of the above
    TooLarge,       // more than MaxSettingsFileSize bytes
    Unreadable,     // any other error of the system, in SystemError
    NotIni,         // QSettings found the file malformed
    Changed,        // replaced or changed between its checks and its reading
    // One value.
    Missing,
    NotText, // an @-value that QSettings reads as another type than text
    HasComma,
    NotUtf8,
    BadWords,
    BadUpgradeText,
    KeyNotCodePage936,
    KeyTooShort,
    NoCodePage936, // the code page 936 converter is missing, so the key has no bytes
    BadAddress,
    BadDriverKind,
    BadDriverLibrary,
    BadEntryPoint,
    BadSkinActive,
    BadHistoryPath,
    BadHistorySwitch, // [History] Active or Required
    BadHistoryDatabase,
    BadHistoryPassword,
    BadHistorySslMode,
    BadHistorySslCert,
    BadHistorySslKey,
    SslCertWithoutKey, // [History] SslCert given, SslKey not
    SslKeyWithoutCert, // [History] SslKey given, SslCert not
    BadHistoryTimeout,
    BadHistoryDays,
    BadHistoryKey,
    // The driver library the settings choose.
    DriverUnusable,
    BrokenInstall, // a library of the program's own installation is missing or unusable
};

// The most files a message lists of those looked at.
inline constexpr int MaxFilesShown = 10;

// Why the settings could not be used: the file and the key, never the value.
struct TSettingsError {
    QString File;         // the file that holds the bad value, or is itself the problem
    QStringList LookedAt; // for a missing key or no file at all: every file looked at
    QString Key;          // "[Section] Name", or empty when the file itself is the problem
    TSettingsProblem Kind = TSettingsProblem::DriverUnusable;
    QString Problem;     // what is wrong, in Chinese
    int SystemError = 0; // errno, for Unreadable
    // The other values refused or missing, after this one in the key table's order: a copy of
    // the example settings left unedited is told whole at its first start, not one placeholder
    // a start.
    std::vector<TSettingsError> More;

    // One message for the operator, in Chinese, a line for each value; names and paths escaped.
    // The files looked at are listed up to MaxFilesShown (then how many more) unless whole is
    // asked for, as standard error gets them: the environment can name thousands.
    QString Message(bool whole = false) const;
    // The message of this problem alone, without More.
    QString OneMessage(bool whole = false) const;
    // This problem and each of More, each without More.
    std::vector<TSettingsError> Each() const;
};

// What the problem is, in language; systemError is the errno of Unreadable.
QString SettingsProblemText(TSettingsProblem kind, TLanguage language, int systemError = 0);

// Fills error with a problem of the reader's own (its Chinese text from kind) and answers false.
bool SettingsFailure(TSettingsError& error, TSettingsProblem kind, const QString& file,
                     const QString& key = QString(), int systemError = 0);

// A text from a file or the environment as it may be shown on a terminal or in a box: control,
// format and line-breaking characters and the backslash as \xNN or \u{NNNN}. Without backslash,
// a text whose escapes were made already (the softlock tool's quoting) keeps its backslashes.
QString EscapedText(const QString& text, bool backslash = true);
