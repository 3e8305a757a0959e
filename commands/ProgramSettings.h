// What both front ends (the window and upsoftdog) check and read before a command can run: the
// decoding, the deployment settings and, when a command runs, the lock driver they choose.
#pragma once

#include "DeploymentSettings.h"

#include <QString>

class QTranslator;

// Loads the toolkit's own texts in Chinese (PRC) into translator; false where Qt's translations
// are not installed.
bool LoadToolkitTranslation(QTranslator& translator);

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

// Why a program could not start, and which part failed.
enum class TStartupProblem { None, Decoding, Settings };

// Reads the deployment settings (file, else the usual places), without the decoding checks. On
// a problem answers Settings with its message in message (file and key, never a value), and in
// wholeMessage, when given, the same with every file looked at.
TStartupProblem ReadProgramSettings(const QString& file, TDeploymentSettings& settings,
                                    QString& message, QString* wholeMessage = nullptr);

// Checks the decoding, then reads the deployment settings (file, else the usual places). On a
// problem answers what failed with its message in message (file and key, never a value), and
// in wholeMessage, when given, the same with every file looked at.
TStartupProblem LoadProgramSettings(const QString& file, TDeploymentSettings& settings,
                                    QString& message, QString* wholeMessage = nullptr);
