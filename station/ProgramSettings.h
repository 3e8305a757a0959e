// What both front ends (the window and upsoftdog) check and read before a command can run: the
// decoding and the deployment settings, and the one type of what stops the start.
#pragma once

#include "DeploymentSettings.h"

#include <QString>

#include <optional>

// The example settings file installed with the programs (found from the program's folder, in the
// build tree as in an installation), or empty when it is not there.
QString ExampleSettingsFile();

// What the program's answers rest on, beyond the settings: DES (the enterprise code) and the
// code page 936 converter (the lock texts and the key). Empty when both work, else the message
// that says what is missing.
QString MissingDecoding();
// The same for DES alone, and for the code page 936 converter alone.
QString MissingDes();
QString MissingCodePage936();

// The operator's message for settings that cannot be used; when there are none at all, it also
// tells where the example is and where to put it.
// With whole, every file looked at is listed (for standard error), not the first ten.
QString SettingsErrorMessage(const TSettingsError& error, bool whole = false);

// Why the program cannot start: which part failed and the operator's message, which names the
// settings file and key at fault (never a value). Each front end renders it in one place.
struct TStartupProblem {
    enum class TPart {
        Decoding, // DES or the code page 936 converter is missing (MissingDecoding)
        Settings, // the deployment settings cannot be used
        Driver,   // the lock driver library they choose cannot be used
    };
    TPart Part = TPart::Settings;
    QString Message;
    // The same with every settings file looked at (for standard error), when longer.
    QString WholeMessage;
    // The settings file and key ("[Section] Name") at fault, when one is.
    QString File;
    QString Key;

    // The text for standard error: the whole message when there is one.
    QString StandardErrorText() const { return WholeMessage.isEmpty() ? Message : WholeMessage; }
};

// The problem of a decoding check's message (MissingDes and the others): none when it is empty.
std::optional<TStartupProblem> DecodingProblem(const QString& missing);
// The problem of settings, or of the driver library they choose, that cannot be used.
TStartupProblem SettingsProblem(TStartupProblem::TPart part, const TSettingsError& error);

// Reads the deployment settings (file, else the usual places), without the decoding checks.
std::optional<TStartupProblem> ReadProgramSettings(const QString& file,
                                                   TDeploymentSettings& settings);

// Checks the decoding, then reads the deployment settings (file, else the usual places).
std::optional<TStartupProblem> LoadProgramSettings(const QString& file,
                                                   TDeploymentSettings& settings);
