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
QString Refused(const QString& file, const QString& problem) {
    return QStringLiteral("历史记录无法写入（%1：%2），按设置不操作数字安全锁").arg(file, problem);
}
QString Failed(const QString& file, const QString& problem) {
    return QStringLiteral(
               "历史记录无法写入：%1（%2）。操作照常进行，但没有记入历史。本次运行不再提示。")
        .arg(file, problem);
}
QString EndNotRecorded(const QString& file, const QString& problem, const QString& lock,
                       const QString& outcome) {
    return QStringLiteral("历史记录无法写入（%1：%2）：锁 %3 这次操作的结果（%4）没有记入历史，"
                          "历史中它仍是开始时的记录。本程序在下次操作或列出历史时补记；"
                          "若本程序先退出，它会显示为中断，对该锁再按一次 旧锁升级 即可核实。")
        .arg(file, problem, lock, outcome);
}
QString EndRecorded(const QString& lock, const QString& outcome) {
    return QStringLiteral("锁 %1 此前没有记入的结果（%2）已补记入历史。").arg(lock, outcome);
}
// The same failure when the settings require the history: the press was refused.
QString FailedRefused(const QString& file, const QString& problem) {
    return QStringLiteral("历史记录无法写入：%1（%2）。按设置不操作数字安全锁，直到历史记录可以"
                          "写入。本次运行不再提示。")
        .arg(file, problem);
}
QString NotLoaded(const QString& error) {
    return QStringLiteral("无法加载历史记录库（%1）").arg(error);
}
QString Unsent(qint64 count, qint64 days, const QString& server) {
    return QStringLiteral("有 %1 条历史记录只记在本机，已有 %2 天未能送到历史数据库（%3）。")
        .arg(count)
        .arg(days)
        .arg(server);
}
QString CentralUnusable(const QString& problem) {
    return QStringLiteral("%1。历史记录只记在本机。本次运行不再提示。").arg(problem);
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

THistoryRecorder::THistoryRecorder(THistorySettings settings, QString version,
                                   THistoryFactory factory)
    : Settings_(std::move(settings)), Central_(HistoryCentral(Settings_)),
      Version_(std::move(version)), Factory_(std::move(factory)), File_(HistoryFile(Settings_)),
      Sending_(CentralSendBoundMs(Central_.ConnectTimeout)) {
    if (!Factory_) {
        Factory_ = [central = Central_](const QString& file, QString& problem) {
            return LoadHistoryLibrary(file, central, problem);
        };
    }
}

THistoryRecorder::~THistoryRecorder() = default;

bool THistoryRecorder::Made() {
    if (!History_) {
        History_ = Factory_(File_, Problem_);
    }
    return History_ != nullptr;
}

bool THistoryRecorder::Ready() {
    if (!Made()) {
        Failed();
        return false;
    }
    const bool open = History_->Open();
    Notice_ += History_->TakeNotice();
    if (!open) {
        Problem_ = History_->Problem();
        Failed();
    } else {
        WriteUnwrittenEnds();
    }
    return open;
}

bool THistoryRecorder::End(const THistoryRecord& record) {
    if (History_ && History_->Update(record)) {
        return true;
    }
    Problem_ = History_ ? History_->Problem() : Problem_;
    // Told each time, plainly: the file still says the press started, and a listing would call
    // it interrupted. Kept to be written at the next chance.
    AddMessage(Msg::EndNotRecorded(File_, Problem_, ShownLock(record.LockNumber),
                                   EscapedText(record.Outcome)));
    Unwritten_.push_back(record);
    return false;
}

void THistoryRecorder::WriteUnwrittenEnds() {
    if (Unwritten_.empty() || !History_) {
        return;
    }
    bool written = false;
    for (auto at = Unwritten_.begin(); at != Unwritten_.end();) {
        if (!History_->Update(*at)) {
            ++at;
            continue;
        }
        AddMessage(Msg::EndRecorded(ShownLock(at->LockNumber), EscapedText(at->Outcome)));
        at = Unwritten_.erase(at);
        written = true;
    }
    if (written) {
        SendLater();
    }
}

void THistoryRecorder::AddMessage(const QString& text) {
    AppendLine(Notice_, text);
}

void THistoryRecorder::Failed() {
    Failed_ = true;
}

QString THistoryRecorder::RefusalLine() {
    Refused_ = true;
    return Msg::Refused(File_, Problem_);
}

QString THistoryRecorder::TakeMessage() {
    QString message = std::exchange(Notice_, QString());
    if (Failed_ && !Told_) {
        Told_ = true;
        AppendLine(message, (Refused_ ? Msg::FailedRefused : Msg::Failed)(File_, Problem_));
    }
    Failed_ = false;
    Refused_ = false;
    if (const QString unsent = UnsentMessage(); !unsent.isEmpty()) {
        AppendLine(message, unsent);
    }
    return message;
}

QString THistoryRecorder::UnsentMessage() {
    if (!Central() || !History_) {
        return {};
    }
    // Settings that can never reach the database are told at once, not days later.
    if (!CentralTold_) {
        CentralTold_ = true;
        if (const QString problem = History_->CentralProblem(); !problem.isEmpty()) {
            return Msg::CentralUnusable(problem);
        }
    }
    if (UnsentTold_) {
        return {};
    }
    qint64 count = 0;
    QDateTime oldest;
    if (!History_->Unsent(count, oldest) || count == 0 || !oldest.isValid()) {
        return {};
    }
    const qint64 days = oldest.secsTo(QDateTime::currentDateTimeUtc()) / 86400;
    if (days < Settings_.UnsentDays) {
        return {};
    }
    UnsentTold_ = true;
    return Msg::Unsent(count, days, History_->Server());
}

int THistoryRecorder::SendBoundMs() const {
    return CentralSendBoundMs(Central_.ConnectTimeout);
}

bool THistoryRecorder::StartSender() {
    return Central() && Made() && Sending_.Start([this] { return History_->NewSender(); });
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
        sync.Problem = Problem_;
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
    if (!Made()) {
        return false;
    }
    WriteUnwrittenEnds();
    if (!local && Central()) {
        return ListCentral(filter, records);
    }
    const bool listed = History_->List(filter, records);
    Notice_ += History_->TakeNotice();
    if (!listed) {
        Problem_ = History_->Problem();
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
    // A reader of its own, made here and used, then let go, on the thread that lists: a listing
    // left running past its bound touches nothing of this recorder's.
    std::shared_ptr<THistorySender> reader = History_->NewSender();
    if (!reader) {
        const bool listed = History_->ListCentral(filter, records);
        Problem_ = listed ? Problem_ : History_->Problem();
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
        Problem_ = CentralNoReply(History_->Server(), SendBoundMs() / 1000);
        return false;
    }
    records = std::move(answer->Records);
    if (!answer->Listed) {
        Problem_ = answer->Problem;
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
    if (!Made() || !History_->Unsent(count, oldest)) {
        return -1;
    }
    return count;
}

bool THistoryRecorder::Add(THistoryRecord& record) {
    if (!History_ || !History_->Add(record)) {
        Problem_ = History_ ? History_->Problem() : Problem_;
        Failed();
        return false;
    }
    return true;
}

bool THistoryRecorder::Update(const THistoryRecord& record) {
    if (!History_ || !History_->Update(record)) {
        Problem_ = History_ ? History_->Problem() : Problem_;
        Failed();
        return false;
    }
    return true;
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
