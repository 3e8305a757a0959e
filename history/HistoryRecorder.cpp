// A front end's history: made on the first press, each press's record written, and the sends.
#include "HistoryRecorder.h"

#include "BoundedWork.h"
#include "CodePage936.h"
#include "HistoryExport.h"
#include "SettingsError.h"

#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// The recorder's messages for the operator, in one place.
namespace Msg {
const QString NoCentral =
    QStringLiteral("部署设置中没有 [History] Database：历史记录只记在本机，没有可送往的数据库。");
QString TooSlow(int seconds) {
    return QStringLiteral("%1 秒内没有送完，不再等待：未送出的历史记录留在本机，以后再送。")
        .arg(seconds);
}
} // namespace Msg

QString UserName() {
    // An account without a password entry, as can happen in a container, is recorded by its
    // effective user number, for example "1000".
    if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_name != nullptr) {
        return QString::fromLocal8Bit(user->pw_name);
    }
    return QString::number(::geteuid());
}

} // namespace

THistoryCentral HistoryCentral(const THistorySettings& settings) {
    return {.Database = settings.Database,
            .Password = settings.Password,
            .SslMode = settings.SslMode,
            .SslCert = settings.SslCert,
            .SslKey = settings.SslKey,
            .ConnectTimeout = settings.ConnectTimeout,
            .ReaderDatabase = settings.ReaderDatabase,
            .ReaderPassword = settings.ReaderPassword};
}

QString HistoryFile(const THistorySettings& settings) {
    return settings.Path.isEmpty() ? DefaultHistoryFile() : settings.Path;
}

// Members are initialised in the order the class declares them, and this list depends on it:
// Central_ and File_ are read from Settings_, Notices_ and Opening_ take File_, Writing_ takes
// both of those, and the send bound comes from Central_. Moving a declaration can hand a later
// member something not yet built.
THistoryRecorder::THistoryRecorder(THistorySettings settings, QString version,
                                   THistoryFactory factory)
    : Settings_(std::move(settings)), Central_(HistoryCentral(Settings_)),
      Version_(std::move(version)), File_(HistoryFile(Settings_)), Notices_(File_),
      Opening_(File_, std::move(factory), Notices_), Writing_(Opening_, Notices_),
      Sending_(CentralSendBoundMs(Central_.ConnectTimeout)) {}

THistoryRecorder::~THistoryRecorder() = default;

bool THistoryRecorder::Ready() {
    if (!Opening_.Open()) {
        return false;
    }
    // Outcomes kept from earlier presses are tried only after the file has opened, and before the
    // new press adds its own record.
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
    return Notices_.Take(Opening_.Problem(), Opening_.History(), Central(), Settings_.UnsentDays,
                         Sending_.UnusableProblem());
}

int THistoryRecorder::SendBoundMs() const {
    return CentralSendBoundMs(Central_.ConnectTimeout);
}

bool THistoryRecorder::StartSender() {
    // The order matters: without a central database the history is not even made for sending, and
    // Made must succeed before the lambda may follow the History pointer.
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
    // Ready comes before the send because it also writes the kept outcomes, so they can go out
    // with this one.
    if (!Ready() || !StartSender()) {
        sync.Problem = Opening_.Problem();
        return sync;
    }
    // An empty optional means only that the time ran out; a send that ended with a problem still
    // comes back here, with that problem inside it.
    if (std::optional<THistorySync> sent = Sending_.Now()) {
        return *sent;
    }
    // The abandoned send left no result to read, so the count comes from the local file, and is -1
    // when that cannot be read.
    sync.Unsent = UnsentCount();
    sync.Problem = Msg::TooSlow(SendBoundMs() / 1000);
    return sync;
}

bool THistoryRecorder::WaitForSending(int ms) {
    return Sending_.WaitFor(ms);
}

bool THistoryRecorder::List(const THistoryFilter& filter, bool local,
                            std::vector<THistoryRecord>& records) {
    // Cleared before anything can fail, so a false answer never leaves the records of an earlier
    // listing in place.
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
    // The notice is gathered whether or not the listing worked, and reaches the operator at the
    // next TakeMessage.
    Opening_.TellNotice();
    if (!listed) {
        Opening_.NoteProblem();
    }
    return listed;
}

bool THistoryRecorder::ListCentral(const THistoryFilter& filter,
                                   std::vector<THistoryRecord>& records) {
    // The answer travels by value in this struct; the caller's vector is not captured, since work
    // left running could outlive it.
    struct TListing {
        bool Listed = false;
        std::vector<THistoryRecord> Records;
        QString Problem;
    };
    THistory& history = *Opening_.History();
    // A reader of its own, made here and used, then let go, on the thread that lists: a listing
    // left running past its bound touches nothing of this recorder's.
    std::shared_ptr<THistorySender> reader = history.NewSender();
    // A history that gives no sender is asked directly, on the calling thread.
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
        // No answer in time means the reader's own problem text never arrived, so one is made from
        // the server name and the bound in whole seconds.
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
    // Passing true keeps this to the local file, so no central server is waited for; a failed
    // listing gives an empty text, and its reason stays in Problem().
    return List(filter, true, records) ? InterruptedSummary(records) : QString();
}

qint64 THistoryRecorder::UnsentCount() {
    qint64 count = 0;
    QDateTime oldest;
    // Unsent is reached only once the history is made; -1 keeps "cannot tell" apart from 0,
    // nothing waiting.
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
    // The account is looked up at the first stamp and reused for the rest of the process; the host
    // name is read anew for each record.
    static const QString user = UserName();
    record.User = user;
    record.Host = QSysInfo::machineHostName();
    record.Version = Version_;
}
