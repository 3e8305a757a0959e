// The central database's schema as SQL: the roles, the versioned steps and the month partitions.
#include "CentralSchema.h"

#include "HistorySchema.h"

namespace {

// The entry's columns in the central database, typed; the order of the station's file.
const QString EntryTableColumns = QStringLiteral(
    "id bigint NOT NULL DEFAULT nextval('upsoftdog.entry_id'),"
    " station text NOT NULL, seq bigint NOT NULL CHECK (seq >= 1), kind text NOT NULL,"
    " at text NOT NULL, signer text NOT NULL, previous text NOT NULL,"
    " record_id text, started text, ended text, command text, \"user\" text, host text,"
    " version text, lock_number text, category text, code text, outcome text,"
    " failed_step integer, driver_operation integer, driver_result integer, lines text,"
    " pid bigint, boot_id text, process_start bigint, pid_namespace bigint,"
    " note text NOT NULL DEFAULT '', hash text NOT NULL, signature text NOT NULL,"
    // Who handed it over, and when: the database's word, outside what the station signed.
    " login name, received timestamptz NOT NULL DEFAULT now()");

// The rows stations kept before entries were signed, as they were.
const QString PressTableColumns = QStringLiteral(
    "id bigint PRIMARY KEY, started text NOT NULL, ended text, command text NOT NULL,"
    " \"user\" text NOT NULL, host text NOT NULL, version text NOT NULL, lock_number text,"
    " category text, code text, outcome text NOT NULL, failed_step integer NOT NULL DEFAULT 0,"
    " driver_operation integer NOT NULL DEFAULT 0, driver_result integer NOT NULL DEFAULT 0,"
    " lines text NOT NULL DEFAULT '[]', pid bigint NOT NULL, boot_id text NOT NULL,"
    " process_start bigint NOT NULL, record_id text, sent text,"
    " pid_namespace bigint NOT NULL DEFAULT 0");

// The time as the history writes its times: UTC, ISO 8601 with milliseconds.
const QString NowText =
    QStringLiteral("to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')");

// The entry's columns the first version's hand-over takes, as that version made them.
const QStringList FirstEntryColumns =
    QStringLiteral(
        "station, seq, kind, at, signer, previous, record_id, started, ended, command, \"user\","
        " host, version, lock_number, category, code, outcome, failed_step, driver_operation,"
        " driver_result, lines, pid, boot_id, process_start, pid_namespace, note, hash, signature")
        .split(QStringLiteral(", "));

// The one thing a station's login may do: hand over its own entries (a JSON array of objects
// named by the entry's columns, by sequence) and, once, its key. The station is the login, not
// a column it fills in: an entry of any other station refuses the whole hand-over. An entry the
// database holds already (the same station and sequence) is left as it is. columns: the entry's
// columns it takes; replace: a later version's, in place of the one before (its rights kept).
QString HandOverFunction(const QStringList& columns, bool replace) {
    QStringList fromRecord;
    for (const QString& column : columns) {
        fromRecord << QStringLiteral("r.") + column;
    }
    return QStringLiteral(
               "CREATE %4FUNCTION upsoftdog.hand_over(batch jsonb, station_key jsonb)"
               " RETURNS integer LANGUAGE plpgsql SECURITY DEFINER"
               " SET search_path = pg_catalog, pg_temp AS $fn$"
               " DECLARE me text; bound boolean; e jsonb; top jsonb; taken integer := 0;"
               " BEGIN"
               "  SELECT s.station, true INTO me, bound FROM upsoftdog.station AS s"
               "   WHERE s.login = session_user AND s.enabled;"
               "  IF bound IS NULL THEN"
               "   RAISE EXCEPTION 'login % is not a station of this history', session_user"
               "    USING ERRCODE = 'insufficient_privilege';"
               "  END IF;"
               "  IF jsonb_typeof(batch) IS DISTINCT FROM 'array' THEN"
               "   RAISE EXCEPTION 'the entries are not a list' USING ERRCODE = "
               "'invalid_parameter_value';"
               "  END IF;"
               // A station added without its key is the station of its first entries.
               "  IF me IS NULL THEN"
               "   me := batch->0->>'station';"
               "   UPDATE upsoftdog.station SET station = me"
               "    WHERE login = session_user AND station IS NULL;"
               "  END IF;"
               "  FOR e IN SELECT value FROM jsonb_array_elements(batch) LOOP"
               "   IF e->>'station' IS DISTINCT FROM me THEN"
               "    RAISE EXCEPTION 'login % hands over the entries of station %, not those of %',"
               "     session_user, me, e->>'station' USING ERRCODE = 'insufficient_privilege';"
               "   END IF;"
               "   INSERT INTO upsoftdog.entry_seq (station, seq)"
               "    VALUES (me, (e->>'seq')::bigint) ON CONFLICT DO NOTHING;"
               "   IF FOUND THEN"
               "    INSERT INTO upsoftdog.entry (%1, login)"
               "     SELECT %2, session_user FROM jsonb_populate_record(NULL::upsoftdog.entry, e) "
               "AS r;"
               "    taken := taken + 1;"
               "   END IF;"
               "   top := e;"
               "  END LOOP;"
               "  IF top IS NOT NULL THEN"
               "   INSERT INTO upsoftdog.entry_tip AS t (station, seq, hash, at)"
               "    VALUES (me, (top->>'seq')::bigint, top->>'hash', %3)"
               "    ON CONFLICT (station) DO UPDATE SET seq = excluded.seq, hash = excluded.hash,"
               "    at = excluded.at WHERE t.seq < excluded.seq;"
               "  END IF;"
               // Trust on first use, for a station the administrator added without its key.
               "  IF station_key->>'station' = me THEN"
               "   INSERT INTO upsoftdog.station_key (fingerprint, station, public_key, registered)"
               "    SELECT station_key->>'fingerprint', me, station_key->>'public_key', %3"
               "    WHERE NOT EXISTS (SELECT 1 FROM upsoftdog.station_key AS k WHERE k.station = "
               "me)"
               "    ON CONFLICT (fingerprint) DO NOTHING;"
               "  END IF;"
               "  RETURN taken;"
               " END $fn$")
        .arg(columns.join(QStringLiteral(", ")), fromRecord.join(QStringLiteral(", ")), NowText,
             replace ? QStringLiteral("OR REPLACE ") : QString());
}

// Brings over the rows of a table stations made in the public namespace, by the columns both
// tables have (an older table lacks the later ones); nothing when there is none.
QString BringOver(const char* table, const QString& thenSql = QString()) {
    return QStringLiteral(
               "DO $do$ DECLARE cols text; BEGIN"
               " IF to_regclass('public.%1') IS NULL THEN RETURN; END IF;"
               " SELECT string_agg(quote_ident(o.column_name), ', ' ORDER BY n.ordinal_position)"
               "  INTO cols FROM information_schema.columns AS o"
               "  JOIN information_schema.columns AS n ON n.column_name = o.column_name"
               "  AND n.table_schema = 'upsoftdog' AND n.table_name = '%1'"
               "  WHERE o.table_schema = 'public' AND o.table_name = '%1';"
               " EXECUTE format('INSERT INTO upsoftdog.%1 (%s) SELECT %s FROM public.%1"
               " ON CONFLICT DO NOTHING', cols, cols);"
               " %2"
               " END $do$")
        .arg(QLatin1String(table), thenSql);
}

// Row security on table, forced: the owner is bound by the policies as every other role.
QStringList Secured(const char* table) {
    return {QStringLiteral("ALTER TABLE upsoftdog.%1 ENABLE ROW LEVEL SECURITY").arg(table),
            QStringLiteral("ALTER TABLE upsoftdog.%1 FORCE ROW LEVEL SECURITY").arg(table),
            QStringLiteral("CREATE POLICY readers ON upsoftdog.%1 FOR SELECT TO upsoftdog_reader"
                           " USING (true)")
                .arg(table)};
}

QStringList StepOneAsOwner() {
    QStringList sql = {
        QStringLiteral("CREATE TABLE upsoftdog.schema_version (version integer NOT NULL)"),
        QStringLiteral("INSERT INTO upsoftdog.schema_version VALUES (0)"),
        // Each station's login, and the station's id once its key or its first send names it.
        QStringLiteral(
            "CREATE TABLE upsoftdog.station (login name PRIMARY KEY, station text UNIQUE,"
            " enabled boolean NOT NULL DEFAULT true,"
            " added timestamptz NOT NULL DEFAULT now())"),
        QStringLiteral(
            "CREATE TABLE upsoftdog.station_key (fingerprint text PRIMARY KEY,"
            " station text NOT NULL, public_key text NOT NULL, registered text NOT NULL)"),
        QStringLiteral("CREATE TABLE upsoftdog.entry_tip (station text PRIMARY KEY,"
                       " seq bigint NOT NULL, hash text NOT NULL, at text NOT NULL)"),
        // Each station's sequence numbers taken: an entry is kept once however often it comes.
        QStringLiteral(
            "CREATE TABLE upsoftdog.entry_seq (station text NOT NULL, seq bigint NOT NULL,"
            " PRIMARY KEY (station, seq))"),
        QStringLiteral("CREATE SEQUENCE upsoftdog.entry_id"),
        QStringLiteral("CREATE TABLE upsoftdog.entry (%1) PARTITION BY RANGE (received)")
            .arg(EntryTableColumns),
        QStringLiteral("CREATE TABLE upsoftdog.entry_default PARTITION OF upsoftdog.entry DEFAULT"),
        QStringLiteral("CREATE INDEX entry_station_seq ON upsoftdog.entry (station, seq)"),
        QStringLiteral("CREATE INDEX entry_record ON upsoftdog.entry (record_id)"),
        QStringLiteral("CREATE INDEX entry_started ON upsoftdog.entry (started)"),
        QStringLiteral("CREATE INDEX entry_host_started ON upsoftdog.entry (host, started)"),
        // A listing asks, of each interrupted upgrade, whether a later press ended its lock.
        QStringLiteral("CREATE INDEX entry_lock_started ON upsoftdog.entry (upper(lock_number),"
                       " started)"),
        QStringLiteral("CREATE TABLE upsoftdog.press (%1)").arg(PressTableColumns),
        QStringLiteral("CREATE INDEX press_record ON upsoftdog.press (record_id)"),
        // The station of the login connected, while it is enabled: what every policy binds to.
        QStringLiteral("CREATE FUNCTION upsoftdog.login_station() RETURNS text LANGUAGE sql STABLE"
                       " SET search_path = pg_catalog, pg_temp AS $fn$ SELECT s.station FROM"
                       " upsoftdog.station AS s WHERE s.login = session_user AND s.enabled $fn$"),
        HandOverFunction(FirstEntryColumns, false),
    };
    for (const char* table :
         {"station", "station_key", "entry_tip", "entry_seq", "entry", "entry_default", "press"}) {
        sql << Secured(table);
    }
    // The hand-over runs as the owner, which row security binds to the login's own station.
    sql << QStringLiteral("CREATE POLICY own_login ON upsoftdog.station FOR SELECT"
                          " TO upsoftdog_owner USING (login = session_user)")
        << QStringLiteral("CREATE POLICY first_send ON upsoftdog.station FOR UPDATE"
                          " TO upsoftdog_owner USING (login = session_user AND station IS NULL)"
                          " WITH CHECK (login = session_user)");
    for (const char* table : {"station_key", "entry_seq"}) {
        sql << QStringLiteral("CREATE POLICY own_station_reads ON upsoftdog.%1 FOR SELECT"
                              " TO upsoftdog_owner USING (station = upsoftdog.login_station())")
                   .arg(table)
            << QStringLiteral(
                   "CREATE POLICY own_station_adds ON upsoftdog.%1 FOR INSERT"
                   " TO upsoftdog_owner WITH CHECK (station = upsoftdog.login_station())")
                   .arg(table);
    }
    sql << QStringLiteral("CREATE POLICY own_station ON upsoftdog.entry_tip FOR ALL"
                          " TO upsoftdog_owner USING (station = upsoftdog.login_station())"
                          " WITH CHECK (station = upsoftdog.login_station())")
        << QStringLiteral("CREATE POLICY hand_over ON upsoftdog.entry FOR INSERT TO upsoftdog_owner"
                          " WITH CHECK (login = session_user AND"
                          " station = upsoftdog.login_station())")
        // What each role may reach at all; row security then says which rows.
        << QStringLiteral("REVOKE ALL ON SCHEMA upsoftdog FROM PUBLIC")
        << QStringLiteral("GRANT USAGE ON SCHEMA upsoftdog TO upsoftdog_station, upsoftdog_reader")
        << QStringLiteral("REVOKE ALL ON FUNCTION upsoftdog.login_station() FROM PUBLIC")
        << QStringLiteral("REVOKE ALL ON FUNCTION upsoftdog.hand_over(jsonb, jsonb) FROM PUBLIC")
        << QStringLiteral("GRANT EXECUTE ON FUNCTION upsoftdog.hand_over(jsonb, jsonb)"
                          " TO upsoftdog_station")
        << QStringLiteral("GRANT SELECT ON upsoftdog.schema_version TO upsoftdog_station,"
                          " upsoftdog_reader")
        << QStringLiteral("GRANT SELECT ON upsoftdog.station, upsoftdog.station_key,"
                          " upsoftdog.entry_tip, upsoftdog.entry, upsoftdog.press"
                          " TO upsoftdog_reader");
    return sql;
}

// The work order and its customer in the entries, and the form each entry is sealed in (those
// handed over before are of the first); the hand-over takes the three; the rows kept from
// before entries get the two columns empty, so that they list beside the entries; and the
// upgrades found by their time.
QStringList StepTwoAsOwner() {
    return {QStringLiteral("ALTER TABLE upsoftdog.entry ADD COLUMN work_order text,"
                           " ADD COLUMN customer text, ADD COLUMN form integer NOT NULL DEFAULT 1"),
            QStringLiteral("ALTER TABLE upsoftdog.press ADD COLUMN work_order text,"
                           " ADD COLUMN customer text"),
            // A batch's reconcile asks which locks were upgraded in its time.
            QStringLiteral("CREATE INDEX entry_upgraded_started ON upsoftdog.entry (started)"
                           " WHERE outcome IN ('upgraded', 'finished')"),
            HandOverFunction(CentralEntryColumns(), true)};
}

} // namespace

QStringList CentralEntryColumns() {
    QStringList columns = {QStringLiteral("station"), QStringLiteral("seq"),
                           QStringLiteral("kind"),    QStringLiteral("at"),
                           QStringLiteral("signer"),  QStringLiteral("previous")};
    columns << HistoryColumnNames().split(QStringLiteral(", "));
    columns << QStringLiteral("note") << QStringLiteral("hash") << QStringLiteral("signature")
            << QStringLiteral("form");
    return columns;
}

QString CentralRolesStatement() {
    QString sql = QStringLiteral("DO $do$ BEGIN");
    for (const char* role : {CentralOwnerRole, CentralStationRole, CentralReaderRole}) {
        sql += QStringLiteral(" IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN"
                              " CREATE ROLE %1 NOLOGIN; END IF;"
                              " ALTER ROLE %1 NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE"
                              " NOREPLICATION NOBYPASSRLS;")
                   .arg(QLatin1String(role));
    }
    return sql + QStringLiteral(" END $do$");
}

const std::vector<TCentralStep>& CentralSteps() {
    static const std::vector<TCentralStep> steps = {
        // 1: the namespace, its tables, the hand-over and the policies; the rows the stations
        // had made themselves in the public namespace brought over (left there as they were).
        {{QStringLiteral("CREATE SCHEMA upsoftdog AUTHORIZATION upsoftdog_owner")},
         StepOneAsOwner(),
         {BringOver("press"),
          BringOver(
              "entry",
              QStringLiteral("INSERT INTO upsoftdog.entry_seq (station, seq) SELECT station, seq"
                             " FROM upsoftdog.entry ON CONFLICT DO NOTHING;"
                             " PERFORM setval('upsoftdog.entry_id', coalesce((SELECT max(id) FROM"
                             " upsoftdog.entry), 0) + 1, false);")),
          BringOver("entry_tip"), BringOver("station_key")}},
        // 2: the work order and its customer, sealed in the entries of the second form.
        {{}, StepTwoAsOwner(), {}},
    };
    return steps;
}

QString CentralPartitionName(const QDate& day) {
    return QStringLiteral("entry_%1").arg(day.toString(QStringLiteral("yyyy_MM")));
}

QStringList CentralPartitionStatements(const QDate& day) {
    const QDate first(day.year(), day.month(), 1);
    const QString name = CentralPartitionName(first);
    const QString from = first.toString(Qt::ISODate) + QStringLiteral(" 00:00:00+00");
    const QString to = first.addMonths(1).toString(Qt::ISODate) + QStringLiteral(" 00:00:00+00");
    // Made beside the entries, filled with what the default partition caught of its month, then
    // attached: the default partition may hold no row of a month that has its own.
    return {QStringLiteral(
                "DO $do$ BEGIN"
                " IF to_regclass('upsoftdog.%1') IS NOT NULL THEN RETURN; END IF;"
                " CREATE TABLE upsoftdog.%1 (LIKE upsoftdog.entry INCLUDING DEFAULTS"
                " INCLUDING CONSTRAINTS);"
                " INSERT INTO upsoftdog.%1 SELECT * FROM upsoftdog.entry_default"
                " WHERE received >= '%2' AND received < '%3';"
                " DELETE FROM upsoftdog.entry_default WHERE received >= '%2' AND received < '%3';"
                " ALTER TABLE upsoftdog.entry ATTACH PARTITION upsoftdog.%1"
                " FOR VALUES FROM ('%2') TO ('%3');"
                " ALTER TABLE upsoftdog.%1 OWNER TO upsoftdog_owner;"
                " ALTER TABLE upsoftdog.%1 ENABLE ROW LEVEL SECURITY;"
                " ALTER TABLE upsoftdog.%1 FORCE ROW LEVEL SECURITY;"
                " END $do$")
                .arg(name, from, to)};
}
