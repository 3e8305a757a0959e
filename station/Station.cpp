// The start shared by both front ends, and the libraries it hands their parts: the history
// library, the sleep inhibitor's module and the receipt's, each loaded through the one module
// loader.
#include "Station.h"

#include "LockDriverLoader.h"
#include "ModuleLoader.h"
#include "PressJournal.h"
#include "SleepInhibitor.h"

namespace {

// The station's messages for the operator, in one place.
namespace Msg {
QString HistoryNotLoaded(const QString& error) {
    return QStringLiteral("无法加载历史记录库（%1）").arg(error);
}
QString ReportNotLoaded(const QString& error) {
    return QStringLiteral("无法加载回执模块（%1）").arg(error);
}
} // namespace Msg

// The central history library's export that makes a history.
using THistoryNew = THistory* (*)(const QString* file, const THistoryCentral* central,
                                  const QString* keyFile);
// The local history library's: the same, with the central library's naming of a server.
using TCentralServerCall = QString (*)(const THistoryCentral* central);
using TLocalHistoryNew = THistory* (*)(const QString* file, const THistoryCentral* central,
                                       const QString* keyFile, TCentralServerCall server);

QString CentralLibrary() {
    return ProgramFile(QStringLiteral(LOCKUTIL_CENTRAL_LIBRARY_FROM_PROGRAM));
}

// The central library's export that names central's server.
using TCentralServerName = void (*)(const THistoryCentral* central, QString* server);

// How the central library names central's server; empty when that library cannot be loaded.
QString CentralServer(const THistoryCentral* central) {
    TModuleProblem problem;
    const auto name = reinterpret_cast<TCentralServerName>(
        LoadModuleFunction(CentralLibrary(), "upsoftdog_central_server", problem));
    QString server;
    if (name != nullptr) {
        name(central, &server);
    }
    return server;
}

// The inhibitor module's call, null when the module is not there (the writes go on without it).
TInhibitSleepCall FindSleepInhibitor() {
    TModuleProblem problem;
    return reinterpret_cast<TInhibitSleepCall>(
        LoadModuleFunction(ProgramFile(QStringLiteral(LOCKUTIL_INHIBITOR_LIBRARY_FROM_PROGRAM)),
                           "upsoftdog_inhibit_sleep", problem));
}

} // namespace

std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, QString& problem) {
    return LoadHistoryLibrary(file, THistoryCentral(), problem);
}

std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, const THistoryCentral& central,
                                             QString& problem, const QString& keyFile) {
    // Loaded on the first call and never unloaded: the histories it makes live until the end.
    // Without a central database, the library of the file alone: libpq is never loaded.
    TModuleProblem failure;
    if (!central.InUse() && !central.ReaderInUse()) {
        const auto make = reinterpret_cast<TLocalHistoryNew>(
            LoadModuleFunction(ProgramFile(QStringLiteral(LOCKUTIL_HISTORY_LIBRARY_FROM_PROGRAM)),
                               "upsoftdog_local_history_new", failure));
        if (make == nullptr) {
            problem = Msg::HistoryNotLoaded(failure.Text());
            return nullptr;
        }
        return std::unique_ptr<THistory>(make(&file, &central, &keyFile, &CentralServer));
    }
    const auto make = reinterpret_cast<THistoryNew>(
        LoadModuleFunction(CentralLibrary(), "upsoftdog_history_new", failure));
    if (make == nullptr) {
        problem = Msg::HistoryNotLoaded(failure.Text());
        return nullptr;
    }
    return std::unique_ptr<THistory>(make(&file, &central, &keyFile));
}

TCentralAdminRun LoadCentralAdmin(QString& problem) {
    TModuleProblem failure;
    const auto run = reinterpret_cast<TCentralAdminRun>(
        LoadModuleFunction(CentralLibrary(), "upsoftdog_central_admin", failure));
    if (run == nullptr) {
        problem = Msg::HistoryNotLoaded(failure.Text());
    }
    return run;
}

TReceiptRender LoadReceiptRenderer(QString& problem) {
    TModuleProblem failure;
    const auto render = reinterpret_cast<TReceiptRender>(
        LoadModuleFunction(ProgramFile(QStringLiteral(LOCKUTIL_REPORT_LIBRARY_FROM_PROGRAM)),
                           "upsoftdog_report_render", failure));
    if (render == nullptr) {
        problem = Msg::ReportNotLoaded(failure.Text());
    }
    return render;
}

THistoryFactory HistoryLibraryFactory(const THistorySettings& settings) {
    return [central = HistoryCentral(settings), key = settings.Key](const QString& file,
                                                                    QString& problem) {
        return LoadHistoryLibrary(file, central, problem, key);
    };
}

std::unique_ptr<TPressJournal> MakeJournal(const THistorySettings& settings,
                                           const QString& version) {
    return std::make_unique<THistoryJournal>(
        std::make_unique<THistoryRecorder>(settings, version, HistoryLibraryFactory(settings)));
}

TStation::TStation() {
    FindSleepInhibitorWith(&FindSleepInhibitor);
}

std::optional<TStartupProblem> TStation::ReadSettings(const QString& file) {
    return ReadProgramSettings(file, Settings_);
}

std::optional<TStartupProblem> TStation::LoadDriver() {
    TSettingsError error;
    Driver_ = ResolveLockDriver(Settings_, Settings_.SettingsFile, error);
    if (Driver_ == nullptr) {
        return SettingsProblem(TStartupProblem::TPart::Driver, error);
    }
    return std::nullopt;
}
