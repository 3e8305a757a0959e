// The station's chain: each entry sealed onto the last one in the file, in the transaction that
// adds it, and the station's note of its last entry kept beside the history.
#include "StationChain.h"

#include "ChainCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The chain's messages for the operator, in one place. None carries a key's bytes.
namespace Msg {
const QString NotSealed = QStringLiteral("无法签署历史记录条目（OpenSSL 拒绝）");
QString Break(const QString& file, const QString& station, qint64 seq) {
    return QStringLiteral("历史记录文件 %1 的末尾与本站记下的不符：站点 %2 的第 %3 条条目不在"
                          "文件中（文件被截短、替换或改动过）。已在记录链中记下这一断裂，历史记录"
                          "照常写入。")
        .arg(file, station)
        .arg(seq);
}
QString FormerNotKept(const QString& file, const QString& why) {
    return QStringLiteral("无法在 %1 中保存本站原来的公钥（%2）").arg(file, why);
}
QString Expected(qint64 seq, const QString& hash) {
    return QStringLiteral("expected %1 %2; ").arg(seq).arg(hash);
}
QString Found(qint64 seq, const QString& hash) {
    return seq > 0 ? QStringLiteral("found %1 %2").arg(seq).arg(hash)
                   : QStringLiteral("found no entry");
}
} // namespace Msg

} // namespace

TStationChain::TStationChain(const QString& historyFile, QString keyFile)
    : File_(historyFile), Dir_(QFileInfo(historyFile).absolutePath()),
      KeyFile_(std::move(keyFile)) {}

bool TStationChain::Fail(const QString& problem) {
    Problem_ = problem;
    return false;
}

bool TStationChain::Load() {
    if (Key_) {
        return true;
    }
    TStationKeyResult loaded =
        KeyFile_.isEmpty() ? OpenStationKey(Dir_) : OpenStationKey(Dir_, KeyFile_);
    if (!loaded.Key) {
        return Fail(loaded.Problem);
    }
    Key_ = std::move(loaded.Key);
    return true;
}

QByteArray TStationChain::KeyText() const {
    return KeyFileText(Key_->StationId, Key_->Fingerprint, Key_->PublicPem);
}

bool TStationChain::ReadTip(TEntryTable& table) {
    Problem_.clear();
    std::optional<THistoryEntry> last;
    if (!table.Last(Key_->StationId, last)) {
        return Fail(table.Problem());
    }
    Tip_ = last ? TTip{last->Seq, last->Hash} : TTip();
    return true;
}

bool TStationChain::SealWith(TEntryTable& table, THistoryEntry& entry,
                             const entryseal::SealKey& key, const QString& signer) {
    entry.Station = Key_->StationId;
    entry.Seq = Tip_.Seq + 1;
    entry.Previous = Tip_.Hash;
    entry.Time = QDateTime::currentDateTimeUtc();
    if (!SealEntry(entry, key, signer)) {
        return Fail(Msg::NotSealed);
    }
    if (!table.Insert(entry)) {
        return Fail(table.Problem());
    }
    Tip_ = {entry.Seq, entry.Hash};
    Appended_ = true;
    return true;
}

bool TStationChain::Append(TEntryTable& table, THistoryEntry& entry) {
    return SealWith(table, entry, Key_->Key, Key_->Fingerprint);
}

THistoryEntry TStationChain::KeyEntry() const {
    THistoryEntry entry;
    entry.Kind = HistoryEntryKind::Key;
    entry.Note = QString::fromLatin1(KeyText());
    return entry;
}

std::optional<TStationChain::TTip> TStationChain::ReadNote() const {
    QFile file(QDir(Dir_).filePath(QLatin1String(StationTipFileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QList<QByteArray> parts = file.read(256).trimmed().split(' ');
    bool number = false;
    TTip tip;
    tip.Seq = parts.size() == 2 ? parts[0].toLongLong(&number) : 0;
    if (!number || tip.Seq <= 0) {
        return std::nullopt;
    }
    tip.Hash = QString::fromLatin1(parts[1]);
    return tip;
}

qint64 TStationChain::NotedSeq() const {
    const std::optional<TTip> note = ReadNote();
    return note ? note->Seq : 0;
}

void TStationChain::WriteNote() {
    if (!std::exchange(Appended_, false)) {
        return;
    }
    // Whole or not at all (a new file renamed over the note), and without a sync: the press's
    // fsyncs stay the history file's own. A note lost with the power is a stale note, which
    // tells no break.
    const QByteArray note =
        QFile::encodeName(QDir(Dir_).filePath(QLatin1String(StationTipFileName)));
    const QByteArray temp = note + ".new-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QByteArray text = QStringLiteral("%1 %2\n").arg(Tip_.Seq).arg(Tip_.Hash).toLatin1();
    const int fd =
        ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), note.constData()) != 0) {
        ::unlink(temp.constData());
    }
}

bool TStationChain::CheckBreak(TEntryTable& table, QString& notice, bool& written) {
    written = false;
    const std::optional<TTip> note = ReadNote();
    bool held = true;
    if (!note || !table.Holds(Key_->StationId, note->Seq, note->Hash, held)) {
        return !note || Fail(table.Problem());
    }
    // A stale note (the file holds it and later entries) is no break.
    if (held) {
        return true;
    }
    THistoryEntry entry;
    entry.Kind = HistoryEntryKind::Break;
    entry.Note = Msg::Expected(note->Seq, note->Hash) + Msg::Found(Tip_.Seq, Tip_.Hash);
    // The chain goes on from what the station knows it signed; the gap stays to be seen.
    if (note->Seq >= Tip_.Seq) {
        Tip_ = *note;
    }
    if (!Append(table, entry)) {
        return false;
    }
    notice = Msg::Break(File_, Key_->StationId, note->Seq);
    written = true;
    return true;
}

bool TStationChain::CheckKey(TEntryTable& table) {
    QString note;
    if (!table.LatestKeyNote(Key_->StationId, note)) {
        return Fail(table.Problem());
    }
    QString ignored;
    const std::optional<TTrustedKey> announced = ParseKeyText(note.toLatin1(), ignored);
    if (note.isEmpty() || !announced || announced->Fingerprint == Key_->Fingerprint) {
        return true;
    }
    if (!KeepFormerKey(note)) {
        return false;
    }
    THistoryEntry entry = KeyEntry();
    // Signed by the key it replaces when that is still at hand (the station's own, when the
    // settings name another), else by the new one.
    if (!KeyFile_.isEmpty()) {
        std::optional<entryseal::SealKey> old =
            ReadPrivateKey(QDir(Dir_).filePath(QLatin1String(StationKeyFileName)), ignored);
        if (old && PublicKeyFingerprint(*old) == announced->Fingerprint) {
            return SealWith(table, entry, *old, announced->Fingerprint);
        }
    }
    return Append(table, entry);
}

bool TStationChain::KeepFormerKey(const QString& keyText) {
    const QString name = QDir(Dir_).filePath(QLatin1String(StationFormerKeysFileName));
    QFile file(name);
    QByteArray text = keyText.toLatin1();
    if (!text.endsWith('\n')) {
        text += '\n';
    }
    // The same key kept once, however many opens found the change before one was written.
    if (file.open(QIODevice::ReadOnly) && file.read(1024 * 1024).contains(text)) {
        return true;
    }
    file.close();
    const bool kept = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
                      file.write(text) == text.size() && file.flush() &&
                      ::fsync(file.handle()) == 0;
    return kept || Fail(Msg::FormerNotKept(name, file.errorString()));
}

std::vector<QByteArray> TStationChain::FormerKeys() const {
    QFile file(QDir(Dir_).filePath(QLatin1String(StationFormerKeysFileName)));
    std::vector<QByteArray> keys;
    if (!file.open(QIODevice::ReadOnly)) {
        return keys;
    }
    // Each key's text opens with its station line.
    for (const QByteArray& part : file.read(1024 * 1024).split('\n')) {
        if (part.startsWith("station:") || keys.empty()) {
            keys.emplace_back();
        }
        keys.back() += part + '\n';
    }
    return keys;
}

bool TStationChain::Start(TEntryTable& table, int form) {
    if (!ReadTip(table)) {
        return false;
    }
    THistoryEntry first = KeyEntry();
    first.Form = form;
    return Tip_.Seq > 0 || Append(table, first);
}

bool TStationChain::Settle(TEntryTable& table, QString& notice) {
    bool broken = false;
    if (!ReadTip(table) || !CheckBreak(table, notice, broken)) {
        return false;
    }
    if (Tip_.Seq == 0) {
        return Start(table);
    }
    return broken || CheckKey(table);
}
