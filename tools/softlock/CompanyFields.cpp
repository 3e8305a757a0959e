// The company fields as show prints them and as set-code and set-category store them.
#include "CompanyFields.h"

#include "CodePage936.h"
#include "EnterpriseCode.h"
#include "Errors.h"
#include "LockSession.h"
#include "Output.h"
#include "Secrets.h"
#include "ToolTexts.h"

#include <QString>

#include <algorithm>
#include <cstdint>

namespace softlocktool {

using namespace softlock;

namespace {

struct NamedField {
    const char* Label;
    TCompanyField Field;
};

const NamedField ShownFields[] = {
    {"enterprise code", CompanyFields::EnterpriseCode},
    {"enterprise category", CompanyFields::EnterpriseCategory},
    {"field 370", CompanyFields::Field370},
    {"server address", CompanyFields::ServerAddress},
    {"server port", CompanyFields::ServerPort},
    {"service path", CompanyFields::ServicePath},
    {"flag 890", CompanyFields::Flag890},
};

// All of a field's bytes, as a read of the field gets them.
std::string FieldBytes(const Image& lock, const TCompanyField& field) {
    const auto first = lock.Memory.begin() + field.Offset;
    return std::string(first, first + field.Size);
}

// The enterprise code as the program shows it, with a note on how it was read. The key, when
// there is one, is used and never shown.
std::string ShownEnterpriseCode(const std::string& stored, const std::optional<std::string>& key) {
    if (stored.empty()) {
        return ShownValue(stored);
    }
    if (!key) {
        return ShownValue(stored) + " (encrypted: --secrets FILE with " +
               SettingsKeyName(TSettingsKey::EnterpriseKey).toStdString() + " decodes it)";
    }
    try {
        return ShownValue(DecryptHexText(stored, *key)) + " (decoded)";
    } catch (const TDecodeError& e) {
        if (e.Kind() == TDecodeErrorKind::NotHex) {
            return ShownValue(stored) +
                   " (does not decode: not hexadecimal; the program shows it as stored)";
        }
        return ShownValue(stored) + " (not decoded: DES is not available)";
    }
}

// The bytes to store for value in field; a usage error, naming the value as what, when the
// value holds the terminator or does not fit.
std::string FittingText(const std::string& value, const TCompanyField& field,
                        const std::string& what) {
    if (value.find(FieldTerminator) != std::string::npos) {
        Usage(Fill(ToolTexts().HoldsTerminator, {what}));
    }
    const auto text = FieldText(value, field.Size);
    if (!text) {
        const std::size_t size = FieldText(value, SIZE_MAX)->size() - 1;
        Usage(Fill(ToolTexts().TooLong,
                   {what, std::to_string(size), std::to_string(field.Size - 1U)}));
    }
    return *text;
}

// The program shows a lock's texts only where both work (it refuses to start otherwise): a
// field it could not show rightly is not stored.
void RequireDecoding(bool des) {
    if (des && !DesWorks()) {
        Fail("DES does not work here (OpenSSL's legacy provider cannot be loaded, or answers "
             "wrongly): the program could not decode the code, so none is stored");
    }
    if (!CodePage936Available()) {
        Fail("this Qt has no code page 936 (GBK) converter: the program could not show the "
             "text, so none is stored");
    }
}

// The bytes the lock stores for a text of the command line: its code page 936 bytes, as the
// program shows lock texts; ASCII is the same in both. With asGiven (--bytes), the bytes
// exactly as given.
std::string LockBytes(const std::string& given, bool asGiven, const std::string& what) {
    const bool ascii = std::all_of(given.begin(), given.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (asGiven || ascii) {
        return given;
    }
    const QString text = QString::fromUtf8(given.data(), static_cast<qsizetype>(given.size()));
    const std::optional<std::string> bytes =
        text.toUtf8().toStdString() == given ? ToCodePage936(text) : std::nullopt;
    if (!bytes) {
        Usage(Fill(ToolTexts().NotGbk, {what, Quote(given)}));
    }
    return *bytes;
}

// Whether LockBytes converts the text, for the messages that count its bytes.
bool Converted(const std::string& given, bool asGiven) {
    return !asGiven && std::any_of(given.begin(), given.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace

void ShowCompanyFields(std::ostream& out, const Image& lock,
                       const std::optional<std::string>& key) {
    out << "company fields, as the program reads them:\n";
    for (const NamedField& named : ShownFields) {
        const std::string bytes = FieldBytes(lock, named.Field);
        const std::string value = FieldValue(bytes);
        const std::string label = named.Label;
        out << "  " << label << std::string(21 - label.size(), ' ');
        if (bytes.find(FieldTerminator) == std::string::npos) {
            out << ShownValue(value) << " (no '$' in the field: reads as empty)\n";
        } else if (named.Field.Offset == CompanyFields::EnterpriseCode.Offset) {
            out << ShownEnterpriseCode(value, key) << "\n";
        } else {
            out << ShownValue(value) << "\n";
        }
    }
}

// The key is the deployment's secret: it is taken from the settings only.
int SetCode(Context& context, const Parsed& parsed) {
    const auto raw = parsed.Value("raw");
    const bool asGiven = parsed.Has("bytes");
    ExpectPositional(parsed, raw ? 1 : 2,
                     raw ? std::initializer_list<const char*>{"NAME"}
                         : std::initializer_list<const char*>{"NAME", "PLAINTEXT"});
    const std::string name = LockName(parsed.Positional[0]);
    RequireDecoding(true);
    const Secrets secrets = ReadSecrets(parsed);
    std::string value;
    if (raw) {
        value = LockBytes(*raw, asGiven, "--raw TEXT");
    } else {
        if (!secrets.EnterpriseKey) {
            Usage(Fill(ToolTexts().KeyNeeded,
                       {SettingsKeyShortName(TSettingsKey::EnterpriseKey),
                        SettingsKeySection(TSettingsKey::EnterpriseKey),
                        parsed.Has("secrets") ? ToolTexts().FromFile : ToolTexts().FromProgram}));
        }
        const std::string plain = LockBytes(parsed.Positional[1], asGiven, "PLAINTEXT");
        if (plain.size() > MaxCodeSize) {
            Usage(Fill(ToolTexts().CodeTooLong,
                       {std::to_string(plain.size()),
                        Converted(parsed.Positional[1], asGiven) ? ToolTexts().InGbkSuffix : "",
                        std::to_string(MaxCodeSize),
                        std::to_string(CompanyFields::EnterpriseCode.Size - 1U),
                        std::to_string(DesBlockSize)}));
        }
        try {
            value = EncryptTextToHex(plain, *secrets.EnterpriseKey);
        } catch (const TDecodeError& e) {
            Fail(std::string("cannot encrypt the enterprise code: ") + e.what());
        }
    }
    const std::string text =
        FittingText(value, CompanyFields::EnterpriseCode,
                    !raw                       ? ToolTexts().EncryptedCode
                    : Converted(*raw, asGiven) ? Fill(ToolTexts().InGbk, {"--raw TEXT"})
                                               : std::string("--raw TEXT"));
    WriteThroughDriver(name, secrets, CompanyFields::EnterpriseCode.Offset, text);
    context.Out << "stored the enterprise code" << (raw ? " as given" : "") << " in lock " << name
                << ": " << text.size() << " bytes at offset "
                << CompanyFields::EnterpriseCode.Offset << "\n";
    return SoftlockExitOk;
}

int SetCategory(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 2, {"NAME", "TEXT"});
    const bool asGiven = parsed.Has("bytes");
    if (asGiven && parsed.Has("gbk")) {
        Usage(Fill(ToolTexts().Together, {"--gbk", "--bytes"}));
    }
    const std::string name = LockName(parsed.Positional[0]);
    const std::string& given = parsed.Positional[1];
    RequireDecoding(false);
    const std::string value = LockBytes(given, asGiven, "TEXT");
    const std::string text = FittingText(
        value, CompanyFields::EnterpriseCategory,
        Converted(given, asGiven) ? Fill(ToolTexts().InGbk, {"TEXT"}) : std::string("TEXT"));
    const Secrets secrets = ReadSecrets(parsed);
    WriteThroughDriver(name, secrets, CompanyFields::EnterpriseCategory.Offset, text);
    context.Out << "stored the enterprise category in lock " << name << ": " << text.size()
                << " bytes at offset " << CompanyFields::EnterpriseCategory.Offset << "\n";
    return SoftlockExitOk;
}

} // namespace softlocktool
