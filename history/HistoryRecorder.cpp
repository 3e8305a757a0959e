// A front end's history: the library loaded on the first press, and each press's record.
#include "HistoryRecorder.h"

#include "CodePage936.h"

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
QString NotLoaded(const QString& error) {
    return QStringLiteral("无法加载历史记录库（%1）").arg(error);
}
} // namespace Msg

// The library's export that makes a history.
using THistoryNew = THistory* (*)(const QString* file);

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
    // Loaded once and never unloaded: the histories it makes live until the process ends.
    static QLibrary library(QDir::cleanPath(ProgramFolder() + u'/' +
                                            QStringLiteral(LOCKUTIL_HISTORY_LIBRARY_FROM_PROGRAM)));
    const auto make = reinterpret_cast<THistoryNew>(library.resolve("upsoftdog_history_new"));
    if (make == nullptr) {
        problem = Msg::NotLoaded(library.errorString());
        return nullptr;
    }
    return std::unique_ptr<THistory>(make(&file));
}

QString HistoryFile(const THistorySettings& settings) {
    return settings.Path.isEmpty() ? DefaultHistoryFile() : settings.Path;
}

THistoryRecorder::THistoryRecorder(THistorySettings settings, QString version,
                                   THistoryFactory factory)
    : Settings_(std::move(settings)), Version_(std::move(version)), Factory_(std::move(factory)),
      File_(HistoryFile(Settings_)) {}

THistoryRecorder::~THistoryRecorder() = default;

bool THistoryRecorder::Ready() {
    if (!History_) {
        History_ = Factory_(File_, Problem_);
        if (!History_) {
            Failed();
            return false;
        }
    }
    const bool open = History_->Open();
    Notice_ += History_->TakeNotice();
    if (!open) {
        Problem_ = History_->Problem();
        Failed();
    }
    return open;
}

void THistoryRecorder::Failed() {
    Failed_ = true;
}

QString THistoryRecorder::RefusalLine() const {
    return Msg::Refused(File_, Problem_);
}

QString THistoryRecorder::TakeMessage() {
    QString message = std::exchange(Notice_, QString());
    if (Failed_ && !Told_) {
        Told_ = true;
        message +=
            (message.isEmpty() ? QString() : QStringLiteral("\n")) + Msg::Failed(File_, Problem_);
    }
    Failed_ = false;
    return message;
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
    if (Record_.Id != 0) {
        Recorder_->Update(Record_);
    } else {
        Recorder_->Add(Record_);
    }
}
