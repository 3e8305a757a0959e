// The entry's fields in their sealed order, its seal, and its form in an export.
#include "HistoryEntry.h"

#include "HistorySchema.h"

#include <QJsonArray>

#include <algorithm>

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// A column's name as an entry names its field: "user" is quoted in SQL only.
QString FieldName(const THistoryColumn& column) {
    QString name = QLatin1String(column.Name);
    name.remove(u'"');
    return name;
}

// A column's value as the entry seals it: NULL as the empty text, numbers in decimal.
QString FieldText(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// The chain's own fields, in order, each a name and the entry's member.
struct TChainField {
    const char* Name;
    QString (*Text)(const THistoryEntry& entry);
    void (*Set)(THistoryEntry& entry, const QString& text);
};

const std::vector<TChainField>& ChainFields() {
    using E = THistoryEntry;
    using S = QString;
    static const std::vector<TChainField> fields = {
        // clang-format off
        {"station", [](const E& e) { return e.Station; }, [](E& e, const S& t) { e.Station = t; }},
        {"sequence", [](const E& e) { return S::number(e.Seq); }, [](E& e, const S& t) { e.Seq = t.toLongLong(); }},
        {"kind", [](const E& e) { return e.Kind; }, [](E& e, const S& t) { e.Kind = t; }},
        {"time", [](const E& e) { return HistoryUtc(e.Time); }, [](E& e, const S& t) { e.Time = HistoryTime(t); }},
        {"signer", [](const E& e) { return e.Signer; }, [](E& e, const S& t) { e.Signer = t; }},
        {"previous", [](const E& e) { return e.Previous; }, [](E& e, const S& t) { e.Previous = t; }},
        // clang-format on
    };
    return fields;
}

const char* const NoteField = "note";

// The record's columns as the entry names its fields, in their order, made once: every check
// of a chain re-encodes each entry.
const std::vector<std::string>& ColumnFieldNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const THistoryColumn& column : HistoryColumns()) {
            out.push_back(Utf8(FieldName(column)));
        }
        return out;
    }();
    return names;
}

} // namespace

bool IsPressEntry(const QString& kind) {
    return kind == HistoryEntryKind::Start || kind == HistoryEntryKind::End ||
           kind == HistoryEntryKind::Interrupted || kind == HistoryEntryKind::Migrated;
}

namespace {

// The form whose fields show all the entry holds: its own, but the columns of every form for an
// entry of the first that holds what only a later form seals.
int FieldsForm(const THistoryEntry& entry) {
    const bool holdsLater = !entry.Record.Order.isEmpty() || !entry.Record.Customer.isEmpty();
    return entry.Form == HistoryEntryForm::First && !holdsLater ? HistoryEntryForm::First
                                                                : HistoryEntryForm::Current;
}

} // namespace

entryseal::SealFields EntryFields(const THistoryEntry& entry) {
    const std::vector<THistoryColumn>& columns = HistoryColumns();
    const std::vector<std::string>& names = ColumnFieldNames();
    const int form = FieldsForm(entry);
    entryseal::SealFields fields;
    fields.reserve(ChainFields().size() + columns.size() + 1);
    for (const TChainField& field : ChainFields()) {
        fields.push_back({field.Name, Utf8(field.Text(entry))});
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Form <= form) {
            fields.push_back({names[i], Utf8(FieldText(columns[i].Write(entry.Record)))});
        }
    }
    fields.push_back({NoteField, Utf8(entry.Note)});
    return fields;
}

std::string_view EntryDomain(int form) {
    switch (form) {
    case HistoryEntryForm::First:
        return entryseal::kEntryDomainV1;
    case HistoryEntryForm::WithOrder:
        return entryseal::kEntryDomainV2;
    default:
        return {};
    }
}

std::optional<entryseal::Hash> EntrySealHash(const THistoryEntry& entry) {
    // An entry of the first form that holds a work order, which that form cannot seal, has no
    // encoding; nor has one of a form this program does not know.
    if (FieldsForm(entry) != entry.Form) {
        return std::nullopt;
    }
    return entryseal::HashEntry(EntryDomain(entry.Form), EntryFields(entry));
}

QString EntryHash(const THistoryEntry& entry) {
    const std::optional<entryseal::Hash> hash = EntrySealHash(entry);
    return hash ? QString::fromLatin1(entryseal::ToHex(*hash)) : QString();
}

bool SealEntry(THistoryEntry& entry, const entryseal::SealKey& key, const QString& signer) {
    entry.Signer = signer;
    const std::optional<entryseal::Hash> hash = EntrySealHash(entry);
    if (!hash) {
        return false;
    }
    const std::optional<entryseal::Signature> signature = key.Sign(*hash);
    if (!signature) {
        return false;
    }
    entry.Hash = QString::fromLatin1(entryseal::ToHex(*hash));
    entry.Signature = QString::fromLatin1(entryseal::ToHex(*signature));
    return true;
}

QJsonObject EntryJson(const THistoryEntry& entry) {
    QJsonArray fields;
    for (const entryseal::SealField& field : EntryFields(entry)) {
        fields.append(
            QJsonArray{QString::fromStdString(field.Name), QString::fromStdString(field.Value)});
    }
    return QJsonObject{
        {QStringLiteral("station"), entry.Station}, {QStringLiteral("sequence"), entry.Seq},
        {QStringLiteral("kind"), entry.Kind},       {QStringLiteral("previous"), entry.Previous},
        {QStringLiteral("hash"), entry.Hash},       {QStringLiteral("signature"), entry.Signature},
        {QStringLiteral("signer"), entry.Signer},   {QStringLiteral("form"), entry.Form},
        {QStringLiteral("fields"), fields}};
}

namespace {

// Sets the field name of entry to text; false when no field has that name. form: raised to the
// first form that seals the field.
bool SetField(THistoryEntry& entry, const QString& name, const QString& text, int& form) {
    for (const TChainField& field : ChainFields()) {
        if (name == QLatin1String(field.Name)) {
            field.Set(entry, text);
            return true;
        }
    }
    for (const THistoryColumn& column : HistoryColumns()) {
        if (name == FieldName(column)) {
            column.Read(entry.Record, text.isEmpty() ? QVariant() : QVariant(text));
            form = std::max(form, column.Form);
            return true;
        }
    }
    if (name == QLatin1String(NoteField)) {
        entry.Note = text;
        return true;
    }
    return false;
}

} // namespace

std::optional<THistoryEntry> EntryFromJson(const QJsonObject& object, QString& problem) {
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (!fields.isArray()) {
        problem = QStringLiteral("条目缺少 fields 数组");
        return std::nullopt;
    }
    THistoryEntry entry;
    int form = HistoryEntryForm::First;
    std::size_t seen = 0;
    for (const QJsonValue& pair : fields.toArray()) {
        const QJsonArray item = pair.toArray();
        if (item.size() != 2 || !item.at(0).isString() || !item.at(1).isString() ||
            !SetField(entry, item.at(0).toString(), item.at(1).toString(), form)) {
            problem = QStringLiteral("条目的第 %1 个字段无法识别").arg(seen + 1);
            return std::nullopt;
        }
        ++seen;
    }
    // The fields say the form: an entry of the first form has no work order or customer field.
    entry.Form = form;
    THistoryEntry blank;
    blank.Form = form;
    const std::size_t expected = EntryFields(blank).size();
    if (seen != expected) {
        problem = QStringLiteral("条目应有 %1 个字段，实有 %2 个").arg(expected).arg(seen);
        return std::nullopt;
    }
    entry.Hash = object.value(QStringLiteral("hash")).toString();
    entry.Signature = object.value(QStringLiteral("signature")).toString();
    return entry;
}
