// Starting the program, the same for the window and the command line: the deployment settings,
// the lock driver they choose, the history recorder and the sleep inhibitor's module.
#pragma once

#include "CentralAdminRequest.h"
#include "DeploymentSettings.h"
#include "HistoryRecorder.h"
#include "LockDriver.h"
#include "Press.h"
#include "ProgramSettings.h"
#include "Receipt.h"

#include <memory>
#include <optional>

// The history library, loaded by path from the program's private library folder on the first
// call (never before: start-up loads nothing of Qt SQL), and its history of file, which sends
// its records to central when that names a database.
std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, QString& problem);
std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, const THistoryCentral& central,
                                             QString& problem, const QString& keyFile = QString());
// The history library's runner of the administrator's central commands; null with problem.
TCentralAdminRun LoadCentralAdmin(QString& problem);
// The receipt's renderer: receipt as the bytes of a PDF, or false with problem.
using TReceiptRender = bool (*)(const TReceipt* receipt, QByteArray* pdf, QString* problem);
// The report module's renderer, loaded by path from the program's private library folder (Qt Gui
// comes with it: only history report loads it); null with problem.
TReceiptRender LoadReceiptRenderer(QString& problem);
// Makes the history of settings through the history library, on the first press that asks.
THistoryFactory HistoryLibraryFactory(const THistorySettings& settings);
// The journal of every press, kept in the history settings describe (version, the program's, is
// recorded with every press); the history library is loaded on the first press. With the history
// off it records nothing and refuses nothing.
std::unique_ptr<TPressJournal> MakeJournal(const THistorySettings& settings,
                                           const QString& version);

// One run's start: made once by a front end, which then asks it, in its own order, to check the
// decoding, read the settings and load the driver, and hands what it made to its commands. Making
// it lets the commands' sleep inhibitor load its module on their first write.
class TStation {
public:
    TStation();

    // Reads the deployment settings: the one file the command line names, else the usual places.
    std::optional<TStartupProblem> ReadSettings(const QString& file);
    // Loads the lock driver library the settings choose (kept loaded until the end).
    std::optional<TStartupProblem> LoadDriver();

    const TDeploymentSettings& Settings() const { return Settings_; }
    // The settings, for what the command line changes in them (the skin).
    TDeploymentSettings& Settings() { return Settings_; }
    // The driver's entry point; null until LoadDriver has loaded it.
    LockDriverEntry Driver() const { return Driver_; }
    // The journal of this run's presses (MakeJournal).
    std::unique_ptr<TPressJournal> Journal(const QString& version) const {
        return MakeJournal(Settings_.History, version);
    }

private:
    TDeploymentSettings Settings_;
    LockDriverEntry Driver_ = nullptr;
};
