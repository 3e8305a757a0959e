// The entries in SQL both engines speak: added once, read back whole, and listed as records.
#include "EntryTable.h"

#include "ChainCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// Builds and runs the SQL over the entries and the tables beside them, choosing SQLite or
// PostgreSQL wording where the two differ. Records reduces the entries to one row per press, and
// List, Started and UnsentRecords select from it. Rows are read by position in RecordFromRow and
// EntryFromRow, so the column lists, the SELECTs and EntryValues must change together. The highest
// seq in entry_sent divides sent from waiting: MarkSent raises it and the unsent queries read
// beyond it. Methods return false on failure and hand results back through reference parameters.
const QString EntryColumns = QStringLiteral("station, seq, kind, at, signer, previous, ") +
                             HistoryColumnNames() + QStringLiteral(", note, hash, signature, form");
// The text starts with the bare column name so that a query can put its alias in front: "e.%1"
// becomes "e.kind IN (...)". A second column or an OR added here would escape that alias. Entries
// of other kinds, such as 'key', are no part of a press.
const QString PressKinds = QStringLiteral("kind IN ('start', 'end', 'interrupted', 'migrated')");

// Each press's latest entry, under the id of its first (the order presses were stored in); the
// station's file adds its sent mark, the central database its rows of before entries.
QString Records(bool sqlite, bool legacy) {
    // The outer row is the press's latest entry, while id is looked up from its first. A press
    // with entries 5 (start) and 9 (end) gives the values of 9 under id 5, so it keeps its place
    // in the listing when it ends.
    const QString columns = HistoryColumnNames();
    QString sql =
        QStringLiteral("WITH records AS (SELECT (SELECT min(f.id) FROM entry AS f WHERE f.record_id"
                       " = e.record_id AND f.%1) AS id, %2, %3 AS sent, station, seq, kind"
                       " FROM entry AS e WHERE %1 AND NOT EXISTS (SELECT 1 FROM entry AS l WHERE"
                       " l.record_id = e.record_id AND l.%1 AND l.id > e.id)")
            .arg(PressKinds, columns,
                 sqlite ? QStringLiteral("(SELECT s.sent FROM entry_sent AS s WHERE s.seq = e.seq)")
                        : QStringLiteral("NULL"));
    // A press row whose record_id also has an entry is left out, so a migrated press is not listed
    // twice. The empty station and seq 0 fill the columns that the UNION needs and mark the row as
    // one from before entries.
    if (legacy) {
        sql += QStringLiteral(" UNION ALL SELECT id, %1, sent, '', 0, 'legacy' FROM press"
                              " WHERE NOT EXISTS (SELECT 1 FROM entry AS m WHERE m.record_id ="
                              " press.record_id)")
                   .arg(columns);
    }
    // The result is just the WITH clause defining records; the caller must follow it with a
    // SELECT.
    return sql + u')';
}

// Whether a later press on an interrupted press's lock ended it (upgraded, finished, or found
// nothing to do): the interrupted upgrade is resolved. Asked of the entries themselves (an end
// is a press's last word), so that a listing filtered by outcome reads only what it lists.
QString Resolved(bool legacy) {
    // The condition names records.lock_number and records.started, so it works only in a SELECT
    // from records. For a press interrupted at 10:00, one on the same lock that started at 10:20
    // and ended 'upgraded' resolves it; one started at 9:50 does not.
    const QString later =
        QStringLiteral("EXISTS (SELECT 1 FROM %1 AS later WHERE %2upper(later.lock_number) ="
                       " upper(records.lock_number) AND later.started > records.started"
                       " AND later.outcome IN ('upgraded', 'finished', 'nothing-to-do'))");
    QString resolving = later.arg(QStringLiteral("entry"),
                                  QStringLiteral("later.kind IN ('end', 'migrated') AND "));
    // Rows of press are asked without a condition on kind, hence the empty second argument. The
    // two tests are joined by OR, which is why the CASE below puts them in brackets.
    if (legacy) {
        resolving += QStringLiteral(" OR ") + later.arg(QStringLiteral("press"), QString());
    }
    return QStringLiteral("CASE WHEN outcome = 'interrupted' AND (%1) THEN 1 ELSE 0 END")
        .arg(resolving);
}

// The station's entries are marked sent in the order of their sequence, each mark covering
// every entry before it: those after the last mark wait.
const QString SentTop = QStringLiteral("(SELECT coalesce(max(seq), 0) FROM entry_sent)");

// Ended, of the station, its latest entry not yet sent.
const QString Waiting = QStringLiteral("station = ? AND seq > ") + SentTop +
                        QStringLiteral(" AND sent IS NULL AND outcome <> 'started'");

// Reads by position: id, the history columns, sent, resolved, station, seq. A query that does not
// work out resolved must still select a 0 in its place, or station and seq would be read from the
// wrong columns.
THistoryRecord RecordFromRow(const QSqlQuery& q) {
    THistoryRecord r;
    int c = 0;
    r.Id = q.value(c++).toLongLong();
    for (const THistoryColumn& column : HistoryColumns()) {
        column.Read(r, q.value(c++));
    }
    r.Sent = HistoryTime(q.value(c++));
    r.Resolved = q.value(c++).toInt() != 0;
    r.Station = q.value(c++).toString();
    r.Seq = q.value(c++).toLongLong();
    return r;
}

// Expects id followed by EntryColumns in order, which is what Entries selects.
THistoryEntry EntryFromRow(const QSqlQuery& q) {
    THistoryEntry e;
    int c = 0;
    e.Id = q.value(c++).toLongLong();
    e.Station = q.value(c++).toString();
    e.Seq = q.value(c++).toLongLong();
    e.Kind = q.value(c++).toString();
    e.Time = HistoryTime(q.value(c++));
    e.Signer = q.value(c++).toString();
    e.Previous = q.value(c++).toString();
    for (const THistoryColumn& column : HistoryColumns()) {
        column.Read(e.Record, q.value(c++));
    }
    e.Note = q.value(c++).toString();
    e.Hash = q.value(c++).toString();
    e.Signature = q.value(c++).toString();
    e.Form = q.value(c++).toInt();
    // The record carries its entry's station and seq as well, so it names its entry just as one
    // read by RecordFromRow does.
    e.Record.Station = e.Station;
    e.Record.Seq = e.Seq;
    return e;
}

// One mark for each value to bind: a count of 3 gives "?, ?, ?".
QString Placeholders(std::size_t count) {
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

// The values of an entry's columns, in EntryColumns' order.
QVariantList EntryValues(const THistoryEntry& e) {
    // These six values match the names EntryColumns lists before the history columns. A value
    // added or moved here without the same change there would be stored under another column's
    // name.
    QVariantList values{e.Station, e.Seq, e.Kind, HistoryUtc(e.Time), e.Signer, e.Previous};
    for (const THistoryColumn& column : HistoryColumns()) {
        values << column.Write(e.Record);
    }
    values << NotNullText(e.Note) << e.Hash << e.Signature << e.Form;
    return values;
}

} // namespace

QByteArray EntriesJson(const std::vector<THistoryEntry>& entries) {
    // Built once, at the first call. The split relies on ", " standing between columns and nowhere
    // within one, and quotes around a name are removed so that the JSON keys are the bare column
    // names.
    static const QStringList names = [] {
        QStringList list = EntryColumns.split(QStringLiteral(", "));
        for (QString& name : list) {
            name.remove(u'"');
        }
        return list;
    }();
    QJsonArray array;
    for (const THistoryEntry& entry : entries) {
        const QVariantList values = EntryValues(entry);
        QJsonObject object;
        // Names and values are paired by position, as in the INSERT, so the JSON follows the same
        // column order rule.
        for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
            object.insert(names[i], values[i].isNull() ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue::fromVariant(values[i]));
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

bool TEntryTable::Insert(THistoryEntry& entry, bool orNothing) {
    const QVariantList values = EntryValues(entry);
    QSqlQuery* q = Prepared(
        QStringLiteral("INSERT INTO entry (%1) VALUES (%2)%3")
            .arg(EntryColumns, Placeholders(static_cast<std::size_t>(values.size())),
                 orNothing ? QStringLiteral(" ON CONFLICT (station, seq) DO NOTHING") : QString()));
    if (q == nullptr) {
        return false;
    }
    for (const QVariant& value : values) {
        q->addBindValue(value);
    }
    if (!Run(*q)) {
        return false;
    }
    // With ON CONFLICT DO NOTHING no row may have been added, and lastInsertId could then still
    // give the id of an earlier insert. The count of affected rows guards against that. On the
    // other engine Id stays as the caller set it.
    if (Engine().Sqlite && q->numRowsAffected() > 0) {
        entry.Id = q->lastInsertId().toLongLong();
    }
    return true;
}

bool TEntryTable::InsertAll(const std::vector<THistoryEntry>& entries) {
    return InTransaction([&] {
        // Each entry is copied because Insert may write its Id, and the caller's list is const.
        // Passing true lets the same batch be added again: entries already there are left alone
        // and the rest go in.
        for (THistoryEntry entry : entries) {
            if (!Insert(entry, true)) {
                return false;
            }
        }
        return true;
    });
}

namespace {

// Runs q's statement with values bound; false when it fails (the table notes why).
template <typename TRow, typename TRead>
bool ReadRows(QSqlQuery& q, const QVariantList& values, std::vector<TRow>& out, TRead read,
              const std::function<bool(QSqlQuery&)>& run) {
    // Cleared before the run, so a failed statement leaves an empty list and not the rows of an
    // earlier call.
    out.clear();
    for (const QVariant& value : values) {
        q.addBindValue(value);
    }
    // The run comes in as a function because this free template cannot call the table's own Run,
    // which the callers wrap in a lambda.
    if (!run(q)) {
        return false;
    }
    while (q.next()) {
        out.push_back(read(q));
    }
    // The rows read, the statement stays prepared and holds no read open.
    q.finish();
    return true;
}

} // namespace

bool TEntryTable::Entries(const QString& where, const QVariantList& values,
                          std::vector<THistoryEntry>& entries) {
    // Cleared here as well, since ReadRows is not reached when the statement cannot be prepared.
    entries.clear();
    // where is placed in the SQL as it stands, so it must bring its own WHERE keyword, ORDER BY
    // and LIMIT, and outside values belong in the values list behind question marks. The default
    // order applies only when where is empty.
    QSqlQuery* q =
        Prepared(QStringLiteral("SELECT id, %1 FROM entry %2")
                     .arg(EntryColumns, where.isEmpty() ? QStringLiteral("ORDER BY id") : where));
    return q != nullptr &&
           ReadRows(*q, values, entries, EntryFromRow, [this](QSqlQuery& s) { return Run(s); });
}

bool TEntryTable::Last(const QString& station, std::optional<THistoryEntry>& last) {
    std::vector<THistoryEntry> found;
    // Reset first, so last is empty both on failure and when the station has no entry; the return
    // value tells the two apart.
    last.reset();
    if (!Entries(QStringLiteral("WHERE station = ? ORDER BY seq DESC LIMIT 1"), {station}, found)) {
        return false;
    }
    if (!found.empty()) {
        last = std::move(found.front());
    }
    return true;
}

bool TEntryTable::LatestOf(const QString& recordId, std::optional<THistoryEntry>& latest) {
    std::vector<THistoryEntry> found;
    latest.reset();
    // Sorted by id, the order of storing, where Last sorts by seq within one station. The kind
    // condition keeps entries that are not part of a press from being taken as its latest.
    if (!Entries(
            QStringLiteral("WHERE record_id = ? AND %1 ORDER BY id DESC LIMIT 1").arg(PressKinds),
            {recordId}, found)) {
        return false;
    }
    if (!found.empty()) {
        latest = std::move(found.front());
    }
    return true;
}

bool TEntryTable::Holds(const QString& station, qint64 seq, const QString& hash, bool& held) {
    std::vector<THistoryEntry> found;
    // All three must match, so an entry with the same seq but another hash counts as not held.
    // When the query fails, held is not touched; look at the return value first.
    if (!Entries(QStringLiteral("WHERE station = ? AND seq = ? AND hash = ?"), {station, seq, hash},
                 found)) {
        return false;
    }
    held = !found.empty();
    return true;
}

bool TEntryTable::LatestKeyNote(const QString& station, QString& note) {
    std::vector<THistoryEntry> found;
    if (!Entries(QStringLiteral("WHERE station = ? AND kind = 'key' ORDER BY seq DESC LIMIT 1"),
                 {station}, found)) {
        return false;
    }
    // An empty note means there is no key entry, or that its note is empty. On failure the
    // caller's note is left as it was.
    note = found.empty() ? QString() : found.front().Note;
    return true;
}

bool TEntryTable::List(const THistoryFilter& filter, bool byTime, bool legacy,
                       std::vector<THistoryRecord>& records) {
    // A condition that is true for each row, so that every filter can be added with AND, and the
    // WHERE still holds when no filter is given.
    QString where = QStringLiteral("1 = 1");
    QVariantList values;
    // Adds a condition and its value together, which keeps the question marks in the order of the
    // bound values. Records and Resolved come earlier in the statement and must stay free of
    // question marks, or the values would shift.
    auto add = [&](bool given, const char* condition, const QVariant& value) {
        if (given) {
            where += QLatin1String(" AND ") + QLatin1String(condition);
            values << value;
        }
    };
    add(!filter.LockNumber.isEmpty(), "upper(lock_number) = upper(?)", filter.LockNumber);
    // Since is included and Until is not: from 10:00 to 11:00 takes a press started at 10:00 and
    // leaves one started at 11:00, so adjoining ranges share no press.
    add(filter.Since.isValid(), "started >= ?", HistoryUtc(filter.Since));
    add(filter.Until.isValid(), "started < ?", HistoryUtc(filter.Until));
    add(!filter.Outcome.isEmpty(), "outcome = ?", filter.Outcome);
    add(!filter.Host.isEmpty(), "host = ?", filter.Host);
    where += byTime ? QStringLiteral(" ORDER BY started, id") : QStringLiteral(" ORDER BY id");
    records.clear();
    // The filters act on records, after each press is reduced to its latest entry. A press that
    // started and then finished is found under 'finished', not under 'started'.
    QSqlQuery* q = Prepared(
        QStringLiteral("%1 SELECT id, %2, sent, %3, station, seq FROM records"
                       " WHERE %4")
            .arg(Records(Engine().Sqlite, legacy), HistoryColumnNames(), Resolved(legacy), where));
    return q != nullptr &&
           ReadRows(*q, values, records, RecordFromRow, [this](QSqlQuery& s) { return Run(s); });
}

bool TEntryTable::Started(std::vector<THistoryRecord>& records) {
    // The fixed 0 fills the place of resolved. Resolved gives 1 only for an interrupted outcome,
    // so it would be 0 for these rows anyway.
    QSqlQuery* q = Prepared(QStringLiteral("%1 SELECT id, %2, sent, 0, station, seq FROM records"
                                           " WHERE outcome = 'started' ORDER BY id")
                                .arg(Records(Engine().Sqlite, false), HistoryColumnNames()));
    return q != nullptr &&
           ReadRows(*q, {}, records, RecordFromRow, [this](QSqlQuery& s) { return Run(s); });
}

namespace {

// The record's columns as those of the entry alias, but the lines a press printed (NULL: a
// batch's reconcile shows none, and each is a JSON array to read).
QString OfEntryButLines(const QString& alias) {
    // With alias e, host becomes e.host. The printed lines become a NULL but keep their place,
    // because RecordFromRow counts columns and would misread those after it if one were dropped.
    QStringList columns = HistoryColumnNames().split(QStringLiteral(", "));
    for (QString& column : columns) {
        column = column == QLatin1String("lines") ? QStringLiteral("NULL AS lines")
                                                  : alias + u'.' + column;
    }
    return columns.join(QStringLiteral(", "));
}

// Each of the listed locks once, from the JSON array of their numbers the statement is given.
QString ListedLocks(bool sqlite) {
    // Both functions name their output column value. The numbers are put in upper case here
    // because the statement compares them with upper(lock_number).
    return sqlite ? QStringLiteral("SELECT DISTINCT upper(value) AS lock FROM json_each(?)")
                  : QStringLiteral("SELECT DISTINCT upper(value) AS lock FROM"
                                   " jsonb_array_elements_text(CAST(? AS jsonb))");
}

} // namespace

bool TEntryTable::Reconcile(const QStringList& locks, const QString& host,
                            THistoryReconcileRows& rows) {
    rows = THistoryReconcileRows();
    // This condition stands in the statement twice, once for the listed presses and once for the
    // others, so its host must be bound twice.
    const QString station = host.isEmpty() ? QString() : QStringLiteral(" AND e.host = ?");
    // The presses of the listed locks (each its latest entry, as the listing has them: every
    // entry of a press names its lock, so the latest is found among the lock's own entries,
    // which the lock's number finds); the batch's time from their starts; and the presses that
    // upgraded another lock in that time. One statement, the locks a parameter: the join is the
    // database's, and only the rows the batch is about come back.
    const QString sql =
        QStringLiteral(
            "WITH listed AS (%1),"
            " entries AS (SELECT e.id, %2, e.station, e.seq, row_number() OVER (PARTITION BY"
            " e.record_id ORDER BY e.id DESC) AS later FROM entry AS e"
            " WHERE upper(e.lock_number) IN (SELECT lock FROM listed) AND e.%3%4),"
            " presses AS (SELECT * FROM entries WHERE later = 1"
            " AND command IN ('upgrade', 'finish') AND outcome <> 'refused'),"
            " span AS (SELECT min(started) AS first, max(started) AS last FROM presses)"
            " SELECT id, %5, NULL AS sent, 0 AS resolved, station, seq, 0 AS unexpected"
            " FROM presses"
            " UNION ALL SELECT e.id, %2, NULL, 0, e.station, e.seq, 1 FROM entry AS e, span"
            " WHERE e.started >= span.first AND e.started <= span.last"
            " AND e.kind IN ('end', 'migrated') AND e.outcome IN ('upgraded', 'finished')"
            " AND upper(e.lock_number) NOT IN (SELECT lock FROM listed)%4"
            " ORDER BY started, id")
            .arg(ListedLocks(Engine().Sqlite), OfEntryButLines(QStringLiteral("e")), PressKinds,
                 station, HistoryColumnNames());
    // Listed presses that started at 10:00 and 10:40 set the span: another lock upgraded by a
    // press started at 10:20 comes back as unexpected, one started at 10:50 does not. Without such
    // presses the span is NULL, no comparison holds and no row returns. The command and outcome
    // are tested after the latest entry is chosen, so a refused press drops out and does not fall
    // back to its earlier entry.
    QSqlQuery* q = Prepared(sql);
    if (q == nullptr) {
        return false;
    }
    // Bound first because its question mark comes first in the text. One JSON parameter keeps the
    // SQL the same for any number of locks, so the statement does not change with the batch.
    q->addBindValue(QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(locks)).toJson(QJsonDocument::Compact)));
    for (int i = 0; i < (host.isEmpty() ? 0 : 2); ++i) {
        q->addBindValue(host);
    }
    if (!Run(*q)) {
        return false;
    }
    // The index of the unexpected column: id is 0, the history columns follow, then sent,
    // resolved, station and seq. With 20 history columns they end at 20, the next four are 21 to
    // 24, and the flag is 25.
    const int flag = static_cast<int>(HistoryColumns().size()) + 5;
    std::map<QString, QString> stations; // each station's host, as its presses name it
    while (q->next()) {
        THistoryRecord record = RecordFromRow(*q);
        // emplace keeps the first host seen for a station, that of its earliest press here. It
        // must run before the record is moved away on the next line.
        stations.emplace(record.Station, record.Host);
        (q->value(flag).toInt() != 0 ? rows.Unexpected : rows.Listed).push_back(std::move(record));
    }
    q->finish();
    return Tips(stations, rows.Tips);
}

bool TEntryTable::Tips(const std::map<QString, QString>& stations,
                       std::vector<THistoryStationTip>& tips) {
    tips.clear();
    // Without stations there is nothing to ask, and an empty list is a success.
    if (stations.empty()) {
        return true;
    }
    // One statement for every station: each last entry found by the station's own index.
    const QString last = QStringLiteral("(SELECT l.%1 FROM entry AS l WHERE l.station ="
                                        " s.station ORDER BY l.seq DESC LIMIT 1)");
    // The seq and the hash come from two subqueries with the same order, so both are those of the
    // station's highest entry.
    QSqlQuery* q =
        Prepared(QStringLiteral("WITH s AS (SELECT value AS station FROM %1) SELECT station, %2,"
                                " %3 FROM s ORDER BY station")
                     .arg(Engine().Sqlite ? QStringLiteral("json_each(?)")
                                          : QStringLiteral("jsonb_array_elements_text(CAST(? AS"
                                                           " jsonb))"),
                          last.arg(QStringLiteral("seq")), last.arg(QStringLiteral("hash"))));
    if (q == nullptr) {
        return false;
    }
    QStringList ids;
    for (const auto& [id, host] : stations) {
        ids << id;
    }
    q->addBindValue(QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    if (!Run(*q)) {
        return false;
    }
    while (q->next()) {
        const QString id = q->value(0).toString();
        const auto host = stations.find(id);
        // A station without an entry has NULL in both columns, which reads as seq 0 and an empty
        // hash.
        tips.push_back({id, host != stations.end() ? host->second : QString(),
                        q->value(1).toLongLong(), q->value(2).toString()});
    }
    q->finish();
    return true;
}

bool TEntryTable::UnsentEntries(const QString& station, int limit,
                                std::vector<THistoryEntry>& entries) {
    // Takes entries of every kind, where UnsentRecords takes only presses. With the last mark at
    // 40 and a limit of 100 it asks for those from 41 on, lowest first, so a batch sent in full
    // can be marked by its last seq.
    return Entries(QStringLiteral("WHERE station = ? AND seq > %1 ORDER BY seq LIMIT %2")
                       .arg(SentTop)
                       .arg(limit),
                   {station}, entries);
}

bool TEntryTable::UnsentRecords(const QString& station, int limit,
                                std::vector<THistoryRecord>& records) {
    // The SQLite form is fixed because the sent marks belong to the station's file. A press is
    // judged by its latest entry: with the mark at 40, one whose latest is 45 waits, even if its
    // start was sent as 39.
    QSqlQuery* q = Prepared(QStringLiteral("%1 SELECT id, %2, sent, 0, station, seq FROM records"
                                           " WHERE %3 ORDER BY id LIMIT %4")
                                .arg(Records(true, false), HistoryColumnNames(), Waiting)
                                .arg(limit));
    return q != nullptr &&
           ReadRows(*q, {station}, records, RecordFromRow, [this](QSqlQuery& s) { return Run(s); });
}

bool TEntryTable::MarkSent(const QString& station, qint64 upTo, const QDateTime& when) {
    // With the last mark at 40 and upTo 43, the rows for 41 to 43 that exist are marked. An upTo
    // of 40 or less selects nothing and still returns true, so a repeated call does no harm.
    QSqlQuery* q = Prepared(QStringLiteral("INSERT INTO entry_sent (seq, sent) SELECT seq, ? FROM"
                                           " entry WHERE station = ? AND seq <= ? AND seq > %1"
                                           " ON CONFLICT (seq) DO NOTHING")
                                .arg(SentTop));
    if (q == nullptr) {
        return false;
    }
    // The order follows the question marks: the time stands in the SELECT list, ahead of the
    // station and the limit.
    for (const QVariant& value : {QVariant(HistoryUtc(when)), QVariant(station), QVariant(upTo)}) {
        q->addBindValue(value);
    }
    return Run(*q);
}

bool TEntryTable::CountUnsent(const QString& station, qint64& count, QDateTime& oldest) {
    // Only the entries after the last mark are read: a press costs no walk of the whole file.
    QSqlQuery* q = Prepared(
        QStringLiteral("SELECT count(DISTINCT e.record_id), min(e.started) FROM entry AS e"
                       " WHERE e.station = ? AND e.seq > %1 AND e.%2 AND e.kind <> 'start' AND"
                       " NOT EXISTS (SELECT 1 FROM entry AS l WHERE l.record_id = e.record_id"
                       " AND l.%2 AND l.id > e.id)")
            .arg(SentTop, PressKinds));
    if (q == nullptr) {
        return false;
    }
    q->addBindValue(station);
    if (!Run(*q)) {
        return false;
    }
    // An aggregate without GROUP BY returns one row even when nothing waits, with count 0 and a
    // NULL start. A missing row is therefore an error, not an empty backlog.
    if (!q->next()) {
        return Fail(q->lastError());
    }
    count = q->value(0).toLongLong();
    oldest = HistoryTime(q->value(1));
    q->finish();
    return true;
}

bool TEntryTable::OldestUnsent(const QString& station, QDateTime& oldest) {
    // Stays invalid when no press waits or the query fails.
    oldest = {};
    // The first end after the last mark: every entry after it waits too, and presses end in
    // about the order they start.
    QSqlQuery* q =
        Prepared(QStringLiteral("SELECT started FROM entry WHERE station = ? AND seq > %1"
                                " AND %2 AND kind <> 'start' ORDER BY seq LIMIT 1")
                     .arg(SentTop, PressKinds));
    if (q == nullptr) {
        return false;
    }
    q->addBindValue(station);
    if (!Run(*q)) {
        return false;
    }
    // Here no row is a normal answer, unlike in CountUnsent. The result can differ from that
    // method's minimum: if a press started at 10:05 ended before one started at 10:00, this gives
    // 10:05.
    if (q->next()) {
        oldest = HistoryTime(q->value(0));
    }
    q->finish();
    return true;
}

bool TEntryTable::RaiseTip(const QString& station, qint64 seq, const QString& hash) {
    // With 50 stored, a late 47 changes nothing, nor does another 50 with a different hash; 53
    // replaces seq, hash and time together. The result is true in each case, so it does not tell
    // whether the tip moved.
    QSqlQuery* q = Prepared(QStringLiteral(
        "INSERT INTO entry_tip (station, seq, hash, at) VALUES (?, ?, ?, ?) ON CONFLICT (station)"
        " DO UPDATE SET seq = excluded.seq, hash = excluded.hash, at = excluded.at"
        " WHERE entry_tip.seq < excluded.seq"));
    if (q == nullptr) {
        return false;
    }
    for (const QVariant& value : {QVariant(station), QVariant(seq), QVariant(hash),
                                  QVariant(HistoryUtc(QDateTime::currentDateTimeUtc()))}) {
        q->addBindValue(value);
    }
    return Run(*q);
}

bool TEntryTable::RegisterKey(const QString& station, const QString& fingerprint,
                              const QByteArray& pem) {
    // Trust on first use: a station's registered key is never replaced by the station.
    QSqlQuery* q = Prepared(QStringLiteral(
        "INSERT INTO station_key (fingerprint, station, public_key, registered) SELECT ?, ?, ?, ?"
        " WHERE NOT EXISTS (SELECT 1 FROM station_key WHERE station = ?)"
        " ON CONFLICT (fingerprint) DO NOTHING"));
    if (q == nullptr) {
        return false;
    }
    // The station is bound twice, for the new row and for the NOT EXISTS test. A station that has
    // a key, or a fingerprint already stored, adds no row and still returns true.
    for (const QVariant& value :
         {QVariant(fingerprint), QVariant(station), QVariant(QString::fromLatin1(pem)),
          QVariant(HistoryUtc(QDateTime::currentDateTimeUtc())), QVariant(station)}) {
        q->addBindValue(value);
    }
    return Run(*q);
}

bool TEntryTable::Knowledge(std::vector<std::pair<QString, qint64>>& tips,
                            std::vector<QByteArray>& keys) {
    tips.clear();
    keys.clear();
    // One query object runs both statements, so the tips must be read to the end before the second
    // starts. Rows are read once in order, which forward-only allows without keeping them all in
    // memory.
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    if (!Run(q, QStringLiteral("SELECT station, seq FROM entry_tip ORDER BY station"))) {
        return false;
    }
    while (q.next()) {
        tips.emplace_back(q.value(0).toString(), q.value(1).toLongLong());
    }
    if (!Run(q,
             QStringLiteral(
                 "SELECT station, fingerprint, public_key FROM station_key ORDER BY registered"))) {
        return false;
    }
    while (q.next()) {
        // toLatin1 undoes the fromLatin1 with which RegisterKey stored the PEM text.
        keys.push_back(KeyFileText(q.value(0).toString(), q.value(1).toString(),
                                   q.value(2).toString().toLatin1()));
    }
    return true;
}
