// A front end's history: the library loaded on the first press, and each press's record.
#include "HistoryRecorder.h"

#include "BoundedWork.h"
#include "CodePage936.h"
#include "HistoryExport.h"
#include "SettingsError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// The recorder's messages for the operator, in one place.
namespace Msg {
QString NotLoaded(const QString& error) {
    return QStringLiteral("无法加载历史记录库（%1）").arg(error);
}
const QString NoCentral =
    QStringLiteral("部署设置中没有 [History] Database：历史记录只记在本机，没有可送往的数据库。");
QString TooSlow(int seconds) {
    return QStringLiteral("%1 秒内没有送完，不再等待：未送出的历史记录留在本机，以后再送。")
        .arg(seconds);
}
} // namespace Msg

// The library's export that makes a history.
using THistoryNew = THistory* (*)(const QString* file, const THistoryCentral* central);

QString ProgramFolder() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString UserName() {
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_name != nullptr) {
        return QString::fromLocal8Bit(user->pw_name);
    }
    return QString::number(::geteuid());
}

} // namespace

std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, QString& problem) {
    return LoadHistoryLibrary(file, THistoryCentral(), problem);
}

THistoryCentral HistoryCentral(const THistorySettings& settings) {
    return {settings.Database, settings.Password, settings.SslMode, settings.ConnectTimeout};
}

std::unique_ptr<THistory> LoadHistoryLibrary(const QString& file, const THistoryCentral& central,
                                             QString& problem) {
    // Loaded once and never unloaded: the histories it makes live until the process ends.
    static QLibrary library(QDir::cleanPath(ProgramFolder() + u'/' +
                                            QStringLiteral(LOCKUTIL_HISTORY_LIBRARY_FROM_PROGRAM)));
    const auto make = reinterpret_cast<THistoryNew>(library.resolve("upsoftdog_history_new"));
    if (make == nullptr) {
        problem = Msg::NotLoaded(library.errorString());
        return nullptr;
    }
    return std::unique_ptr<THistory>(make(&file, &central));
}

QString HistoryFile(const THistorySettings& settings) {
    return settings.Path.isEmpty() ? DefaultHistoryFile() : settings.Path;
}

namespace {

// The history library's history of a file, sending to central.
THistoryFactory LibraryFactory(const THistoryCentral& central) {
    return [central](const QString& file, QString& problem) {
        return LoadHistoryLibrary(file, central, problem);
    };
}

} // namespace

THistoryRecorder::THistoryRecorder(THistorySettings settings, QString version,
                                   THistoryFactory factory)
    : Settings_(std::move(settings)), Central_(HistoryCentral(Settings_)),
      Version_(std::move(version)), File_(HistoryFile(Settings_)), Notices_(File_),
      Opening_(File_, factory ? std::move(factory) : LibraryFactory(Central_), Notices_),
      Writing_(Opening_, Notices_), Sending_(CentralSendBoundMs(Central_.ConnectTimeout)) {}

THistoryRecorder::~THistoryRecorder() = default;

bool THistoryRecorder::Ready() {
    if (!Opening_.Open()) {
        return false;
    }
    WriteUnwrittenEnds();
    return true;
}

bool THistoryRecorder::End(const THistoryRecord& record) {
    return Writing_.End(record);
}

void THistoryRecorder::WriteUnwrittenEnds() {
    // Each end written now waits to be sent.
    if (Writing_.WriteUnwrittenEnds()) {
        SendLater();
    }
}

QString THistoryRecorder::RefusalLine() {
    return Notices_.RefusalLine(Opening_.Problem());
}

QString THistoryRecorder::TakeMessage() {
    return Notices_.Take(Opening_.Problem(), Opening_.History(), Central(), Settings_.UnsentDays);
}

int THistoryRecorder::SendBoundMs() const {
    return CentralSendBoundMs(Central_.ConnectTimeout);
}

bool THistoryRecorder::StartSender() {
    return Central() && Opening_.Made() &&
           Sending_.Start([this] { return Opening_.History()->NewSender(); });
}

void THistoryRecorder::SendLater() {
    if (StartSender()) {
        Sending_.Later();
    }
}

THistorySync THistoryRecorder::Sync() {
    THistorySync sync;
    if (!Central()) {
        sync.Problem = Msg::NoCentral;
        return sync;
    }
    if (!Ready() || !StartSender()) {
        sync.Problem = Opening_.Problem();
        return sync;
    }
    if (std::optional<THistorySync> sent = Sending_.Now()) {
        return *sent;
    }
    sync.Unsent = UnsentCount();
    sync.Problem = Msg::TooSlow(SendBoundMs() / 1000);
    return sync;
}

bool THistoryRecorder::WaitForSending(int ms) {
    return Sending_.WaitFor(ms);
}

bool THistoryRecorder::List(const THistoryFilter& filter, bool local,
                            std::vector<THistoryRecord>& records) {
    records.clear();
    if (!Opening_.Made()) {
        return false;
    }
    WriteUnwrittenEnds();
    if (!local && Central()) {
        return ListCentral(filter, records);
    }
    THistory& history = *Opening_.History();
    const bool listed = history.List(filter, records);
    Opening_.TellNotice();
    if (!listed) {
        Opening_.NoteProblem();
    }
    return listed;
}

bool THistoryRecorder::ListCentral(const THistoryFilter& filter,
                                   std::vector<THistoryRecord>& records) {
    struct TListing {
        bool Listed = false;
        std::vector<THistoryRecord> Records;
        QString Problem;
    };
    THistory& history = *Opening_.History();
    // A reader of its own, made here and used, then let go, on the thread that lists: a listing
    // left running past its bound touches nothing of this recorder's.
    std::shared_ptr<THistorySender> reader = history.NewSender();
    if (!reader) {
        const bool listed = history.ListCentral(filter, records);
        if (!listed) {
            Opening_.NoteProblem();
        }
        return listed;
    }
    std::optional<TListing> answer = RunWithin<TListing>(
        std::chrono::milliseconds(SendBoundMs()), [reader = std::move(reader), filter]() mutable {
            TListing listing;
            listing.Listed = reader->List(filter, listing.Records, listing.Problem);
            reader.reset();
            return listing;
        });
    if (!answer) {
        Opening_.SetProblem(CentralNoReply(history.Server(), SendBoundMs() / 1000));
        return false;
    }
    records = std::move(answer->Records);
    if (!answer->Listed) {
        Opening_.SetProblem(answer->Problem);
    }
    return answer->Listed;
}

QString THistoryRecorder::InterruptedNotice() {
    // No file: nothing was recorded, and asking makes none.
    if (!Active() || !QFileInfo::exists(File_)) {
        return {};
    }
    THistoryFilter filter;
    filter.Outcome = HistoryOutcome::Interrupted;
    std::vector<THistoryRecord> records;
    return List(filter, true, records) ? InterruptedSummary(records) : QString();
}

qint64 THistoryRecorder::UnsentCount() {
    qint64 count = 0;
    QDateTime oldest;
    if (!Opening_.Made() || !Opening_.History()->Unsent(count, oldest)) {
        return -1;
    }
    return count;
}

bool THistoryRecorder::Add(THistoryRecord& record) {
    return Writing_.Add(record);
}

bool THistoryRecorder::Update(const THistoryRecord& record) {
    return Writing_.Update(record);
}

void THistoryRecorder::Stamp(THistoryRecord& record) const {
    static const QString user = UserName();
    record.User = user;
    record.Host = QSysInfo::machineHostName();
    record.Version = Version_;
}

THistoryPress::THistoryPress(THistoryRecorder* recorder, TCommandSink& sink, bool view)
    : Recorder_(recorder != nullptr && recorder->Active() ? recorder : nullptr), Sink_(sink),
      View_(view) {
    Record_.Started = QDateTime::currentDateTimeUtc();
    Record_.Command = view ? QStringLiteral("view") : QStringLiteral("upgrade");
    if (Recorder_ != nullptr) {
        Recorder_->Stamp(Record_);
        // Opened now, before the lock is touched: a required history refuses the press here.
        Allowed_ = Recorder_->Ready() || !Recorder_->Required();
    }
}

void THistoryPress::Line(const QString& text) {
    Record_.Lines << text;
    Sink_.Line(text);
}

void THistoryPress::CloseFailed(const std::string& text, const std::string& caption) {
    Sink_.CloseFailed(text, caption);
}

bool THistoryPress::Ask(const QString& caption, const QString& question) {
    // Only an upgraded lock whose settings are missing is asked about: the press finishes an
    // upgrade cut short.
    Asked_ = true;
    return Sink_.Ask(caption, question);
}

void THistoryPress::DriverOutcome(std::uint16_t operation, std::uint16_t result) {
    Record_.DriverOperation = operation;
    Record_.DriverResult = result;
    Sink_.DriverOutcome(operation, result);
}

bool THistoryPress::WritesBegin(const std::string& lockNumber) {
    if (Recorder_ != nullptr && Record_.Id == 0) {
        // Written first: a press killed from here on leaves a record that says so.
        Record_.LockNumber = LockText(lockNumber);
        Record_.Command = Asked_ ? QStringLiteral("finish") : QStringLiteral("upgrade");
        Record_.Outcome = HistoryOutcome::Started;
        if (!Recorder_->Add(Record_) && Recorder_->Required()) {
            Line(Recorder_->RefusalLine());
            RefusedWrites_ = true;
            return false;
        }
    }
    return Sink_.WritesBegin(lockNumber);
}

void THistoryPress::WritesEnded() {
    Sink_.WritesEnded();
}

void THistoryPress::Finish(const TCommandResult& result) {
    if (Recorder_ == nullptr || !Allowed_) {
        return;
    }
    Record_.Ended = QDateTime::currentDateTimeUtc();
    Record_.Outcome = OutcomeName(result.Outcome);
    // A press on an upgraded lock (its settings read, whatever came of it) finishes an upgrade.
    const bool finish = Asked_ || result.Outcome == TCommandOutcome::NothingToDo ||
                        result.Outcome == TCommandOutcome::ReadFailed;
    if (!View_) {
        Record_.Command = finish ? QStringLiteral("finish") : QStringLiteral("upgrade");
    }
    if (!result.LockNumber.empty()) {
        Record_.LockNumber = LockText(result.LockNumber);
    }
    if (result.Outcome == TCommandOutcome::Shown) {
        Record_.Category = LockText(result.Category);
        Record_.Code = LockText(result.Code);
    }
    Record_.FailedStep = result.FailedStep;
    Record_.DriverOperation = result.LastOperation;
    Record_.DriverResult = result.LastResult;
    if (Record_.Id != 0 ? Recorder_->End(Record_) : Recorder_->Add(Record_)) {
        // Recorded here first; the central database gets it after, never in the press's time.
        Recorder_->SendLater();
    }
}
