// upsoftdog history verify and history key end to end: an export checked with public keys alone
// holds, each kind of break is named with its station and sequence number (text and JSON) and
// gives exit code 9; the station's own export and key, read back by --keys, hold until one byte
// of the export changes.
#include "ChainCheck.h"
#include "CliTestSupport.h"
#include "PortsDir.h"
#include "StationKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace clitest;

namespace {

// A station of the test's own: its key made in a folder of its own, and its chain.
struct TSigningStation {
    TStationKey Key;
    std::vector<THistoryEntry> Chain;

    QString Id() const { return Key.StationId; }
    QByteArray KeyText() const {
        return KeyFileText(Key.StationId, Key.Fingerprint, Key.PublicPem);
    }

    // Seals entry as the chain's next one with key (the station's own by default).
    void Append(THistoryEntry entry, const TStationKey* signer = nullptr) {
        entry.Seq = static_cast<qint64>(Chain.size()) + 1;
        entry.Previous = Chain.empty() ? FirstPrevious : Chain.back().Hash;
        Reseal(entry, signer);
        Chain.push_back(entry);
    }
    void Reseal(THistoryEntry& entry, const TStationKey* signer = nullptr) const {
        const TStationKey& by = signer != nullptr ? *signer : Key;
        ASSERT_TRUE(SealEntry(entry, by.Key, by.Fingerprint));
    }
};

TStationKey MakeKey(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    TStationKeyResult made = OpenStationKey(QString::fromStdString(dir.string()));
    EXPECT_TRUE(made.Key) << made.Problem.toStdString();
    return std::move(made.Key.value());
}

// A station whose chain is its key entry and three views.
TSigningStation MakeStation(const std::filesystem::path& dir) {
    TSigningStation station{MakeKey(dir), {}};
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC);
    THistoryEntry key;
    key.Station = station.Id();
    key.Kind = HistoryEntryKind::Key;
    key.Time = at;
    key.Note = QString::fromLatin1(station.KeyText());
    station.Append(key);
    for (int i = 0; i < 3; ++i) {
        THistoryEntry view;
        view.Station = station.Id();
        view.Kind = HistoryEntryKind::End;
        view.Time = at.addSecs(i + 1);
        view.Record.RecordId = QStringLiteral("record-%1").arg(i);
        view.Record.Started = view.Time;
        view.Record.Ended = view.Time;
        view.Record.Command = QStringLiteral("view");
        view.Record.Outcome = QStringLiteral("shown");
        view.Record.LockNumber = QStringLiteral("00C0FFEE");
        station.Append(view);
    }
    return station;
}

class CliVerifyTest : public testsupport::PortsTest {
protected:
    QString Path(const std::string& name) const {
        return QString::fromStdString((Root / name).string());
    }

    static void Write(const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    static QByteArray Read(const QString& file) {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }

    // An export of entries as history --json writes it: the press entries in record lines, the
    // chain's own entries after them on lines of their own.
    static QByteArray Export(const std::vector<THistoryEntry>& entries) {
        QByteArray records;
        QByteArray chain;
        for (const THistoryEntry& entry : entries) {
            if (IsPressEntry(entry.Kind)) {
                const QJsonObject line{{"station", entry.Station},
                                       {"sequence", entry.Seq},
                                       {"entries", QJsonArray{EntryJson(entry)}}};
                records += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
            } else {
                chain += QJsonDocument(QJsonObject{{"entry", EntryJson(entry)}})
                             .toJson(QJsonDocument::Compact) +
                         '\n';
            }
        }
        return records + chain;
    }

    // Keys of stations as files of a folder, as history key prints them.
    QString KeyFolder(const std::vector<const TSigningStation*>& stations) const {
        const QString folder = Path("keys");
        QDir().mkpath(folder);
        for (const TSigningStation* station : stations) {
            Write(folder + u'/' + station->Id() + QStringLiteral(".pub"), station->KeyText());
        }
        return folder;
    }

    // The line of a station in verify's text.
    static QString StationLine(const TRun& run, const QString& station) {
        const QStringList lines =
            run.Lines().filter(QRegularExpression(u'^' + QStringLiteral("工作站 ") + station));
        EXPECT_EQ(lines.size(), 1) << run.Out.toStdString();
        return lines.value(0);
    }

    TRun Verify(const QString& exportFile, const QString& keys, bool json = false) {
        QStringList args{"history", "verify", "--file", exportFile, "--keys", keys};
        if (json) {
            args << "--json";
        }
        return RunProgram(args);
    }
};

// Two stations' chains, in listing order, hold: one line (or object) each, exit 0.
TEST_F(CliVerifyTest, AnExportOfTwoStationsHolds) {
    const TSigningStation a = MakeStation(Root / "a");
    const TSigningStation b = MakeStation(Root / "b");
    std::vector<THistoryEntry> entries = b.Chain;
    entries.insert(entries.end(), a.Chain.begin(), a.Chain.end());
    Write(Path("export.jsonl"), Export(entries));
    const QString keys = KeyFolder({&a, &b});

    const TRun text = Verify(Path("export.jsonl"), keys);
    EXPECT_EQ(text.Exit, 0) << text.Err.toStdString();
    ASSERT_EQ(text.Lines().size(), 2) << text.Out.toStdString();
    for (const TSigningStation* station : {&a, &b}) {
        EXPECT_TRUE(StationLine(text, station->Id()).endsWith(QStringLiteral("完好")));
    }

    const TRun json = Verify(Path("export.jsonl"), keys, true);
    EXPECT_EQ(json.Exit, 0);
    for (const QJsonObject& object : JsonObjects(json.Lines())) {
        EXPECT_TRUE(object.value("ok").toBool());
        EXPECT_EQ(object.value("entries").toInteger(), 4);
        EXPECT_EQ(object.value("last").toInteger(), 4);
        EXPECT_FALSE(object.contains("break"));
    }
}

// Each kind of break an export can show is named with its station and sequence number, in text
// and in JSON, and ends with 9; the other station still holds.
TEST_F(CliVerifyTest, EachBreakIsNamedWithItsStationAndSequence) {
    const TSigningStation a = MakeStation(Root / "a");
    const TSigningStation b = MakeStation(Root / "b");
    const TStationKey stranger = MakeKey(Root / "stranger");
    using TEdit = std::function<void(std::vector<THistoryEntry> & chainA,
                                     std::vector<THistoryEntry> & chainB)>;
    const struct {
        const char* Label;
        TEdit Edit;
        bool InB; // the break is in station b's chain
        const QString& Kind;
        qint64 Seq;
    } cases[] = {
        {"an outcome changed", [](auto& ca, auto&) { ca[2].Record.Outcome = "upgraded"; }, false,
         ChainBreak::Changed, 3},
        {"a made-up signature",
         [](auto& ca, auto&) {
             ca[2].Signature.replace(0, 2, ca[2].Signature.startsWith("00") ? "11" : "00");
         },
         false, ChainBreak::Signature, 3},
        {"an entry deleted", [](auto& ca, auto&) { ca.erase(ca.begin() + 2); }, false,
         ChainBreak::Missing, 3},
        {"an entry repeated", [](auto& ca, auto&) { ca.push_back(ca[1]); }, false,
         ChainBreak::Reordered, 2},
        {"an entry re-signed by an unknown key",
         [&](auto& ca, auto&) { a.Reseal(ca[2], &stranger); }, false, ChainBreak::UnknownKey, 3},
        {"an entry claiming another station",
         [&](auto& ca, auto& cb) {
             THistoryEntry claimed = ca[3];
             claimed.Station = b.Id();
             claimed.Seq = 5;
             claimed.Previous = cb.back().Hash;
             a.Reseal(claimed);
             cb.push_back(claimed);
         },
         true, ChainBreak::OtherStation, 5},
    };
    const QString keys = KeyFolder({&a, &b});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        std::vector<THistoryEntry> chainA = a.Chain;
        std::vector<THistoryEntry> chainB = b.Chain;
        c.Edit(chainA, chainB);
        chainA.insert(chainA.end(), chainB.begin(), chainB.end());
        Write(Path("export.jsonl"), Export(chainA));
        const QString broken = c.InB ? b.Id() : a.Id();

        const TRun text = Verify(Path("export.jsonl"), keys);
        EXPECT_EQ(text.Exit, 9) << text.Out.toStdString() << text.Err.toStdString();
        ASSERT_EQ(text.Lines().size(), 2) << text.Out.toStdString();
        const QString line = StationLine(text, broken);
        EXPECT_TRUE(line.contains(QStringLiteral("序号 %1 断裂（%2）").arg(c.Seq).arg(c.Kind)))
            << line.toStdString();
        EXPECT_TRUE(StationLine(text, c.InB ? a.Id() : b.Id()).endsWith(QStringLiteral("完好")));

        const TRun json = Verify(Path("export.jsonl"), keys, true);
        EXPECT_EQ(json.Exit, 9);
        for (const QJsonObject& object : JsonObjects(json.Lines())) {
            const bool isBroken = object.value("station").toString() == broken;
            EXPECT_EQ(object.value("ok").toBool(), !isBroken);
            if (isBroken) {
                EXPECT_EQ(object.value("break").toObject()["kind"].toString(), c.Kind);
                EXPECT_EQ(object.value("break").toObject()["sequence"].toInteger(), c.Seq);
            }
        }
    }
}

// What verify is given that cannot be read is named, with exit code 1 (a JSON error object with
// --json); without any key, no chain is proven: 9.
TEST_F(CliVerifyTest, UnreadableInputAndNoKey) {
    const TSigningStation a = MakeStation(Root / "a");
    Write(Path("export.jsonl"), Export(a.Chain));
    Write(Path("not-a-key.pem"), "station: x\nfingerprint: y\n");
    Write(Path("torn.jsonl"), Export(a.Chain).left(200));
    const TStationKey other = MakeKey(Root / "other");
    Write(Path("other.pub"), KeyFileText(other.StationId, other.Fingerprint, other.PublicPem));
    const struct {
        QString Export;
        QString Keys;
        int Exit;
        QString Named; // in the message
    } cases[] = {
        {Path("export.jsonl"), Path("not-a-key.pem"), 1, Path("not-a-key.pem")},
        {Path("export.jsonl"), Path("missing.pem"), 1, Path("missing.pem")},
        {Path("missing.jsonl"), Path("other.pub"), 1, Path("missing.jsonl")},
        {Path("torn.jsonl"), Path("other.pub"), 1, Path("torn.jsonl")},
        {Path("export.jsonl"), Path("other.pub"), 9, a.Id()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Export.toStdString() + " " + c.Keys.toStdString());
        const TRun text = Verify(c.Export, c.Keys);
        EXPECT_EQ(text.Exit, c.Exit);
        EXPECT_TRUE((text.Out + text.Err).contains(c.Named)) << text.Err.toStdString();
        const TRun json = Verify(c.Export, c.Keys, true);
        EXPECT_EQ(json.Exit, c.Exit);
        const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
        ASSERT_EQ(objects.size(), 1U);
        EXPECT_EQ(objects[0].contains("error"), c.Exit == 1);
    }
}

// A check that found nothing to check proves nothing: a mistyped --host, an empty export.
TEST_F(CliVerifyTest, NothingToCheckProvesNothing) {
    const TStationKey other = MakeKey(Root / "other");
    Write(Path("other.pub"), KeyFileText(other.StationId, other.Fingerprint, other.PublicPem));
    Write(Path("empty.jsonl"), "");
    for (const bool json : {false, true}) {
        const TRun run = Verify(Path("empty.jsonl"), Path("other.pub"), json);
        EXPECT_EQ(run.Exit, 9);
        EXPECT_TRUE(run.Err.contains(Path("empty.jsonl"))) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    }
}

// The station's own export, checked against the key history key printed, holds; one byte
// changed in it (a field, a hash, a signature) does not.
TEST_F(CliVerifyTest, TheStationsExportHoldsUntilOneByteChanges) {
    ASSERT_TRUE(Prepare({Create("lock", "5C3E9", false)}));
    ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
    ASSERT_EQ(RunProgram({"view"}).Exit, 0);
    const TRun key = RunProgram({"history", "key"});
    ASSERT_EQ(key.Exit, 0) << key.Err.toStdString();
    Write(Path("station.pub"), key.Out.toUtf8());
    const TRun exported = RunProgram({"history", "--json"});
    ASSERT_EQ(exported.Exit, 0) << exported.Err.toStdString();
    const QByteArray bytes = exported.Out.toUtf8();
    Write(Path("export.jsonl"), bytes);

    const TRun local = RunProgram({"history", "verify"});
    EXPECT_EQ(local.Exit, 0) << local.Out.toStdString() << local.Err.toStdString();
    const TRun good = Verify(Path("export.jsonl"), Path("station.pub"));
    EXPECT_EQ(good.Exit, 0) << good.Out.toStdString() << good.Err.toStdString();
    ASSERT_EQ(good.Lines().size(), 1);
    // The key line carries the same key as history key.
    EXPECT_TRUE(key.Out.contains(
        JsonObjects(exported.Lines()).front()["key"].toObject()["fingerprint"].toString()));

    // One byte in an entry's field (the view's outcome), a hash and a signature.
    for (const QByteArray& after : {QByteArray(R"(["outcome","shown)"), QByteArray(R"("hash":")"),
                                    QByteArray(R"("signature":")")}) {
        SCOPED_TRACE(after.toStdString());
        const qsizetype at = bytes.indexOf(after);
        ASSERT_GE(at, 0);
        QByteArray changed = bytes;
        const qsizetype byte = at + after.size() - (after.endsWith("shown") ? 1 : 0);
        changed[byte] = changed[byte] == 'a' ? 'b' : 'a';
        Write(Path("changed.jsonl"), changed);
        const TRun broken = Verify(Path("changed.jsonl"), Path("station.pub"));
        EXPECT_EQ(broken.Exit, 9) << broken.Out.toStdString();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
