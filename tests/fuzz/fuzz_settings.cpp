// Fuzz target: any bytes as a deployment settings file, through the reader the program and the
// softlock tool share: its checks, QSettings' parsing, and every value's rule.
#include "DeploymentSettings.h"
#include "SettingsFiles.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property) {
    if (!property)
        std::abort();
}

// A private directory for the inputs, removed at exit.
struct TScratch {
    TScratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-settings-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr);
        Dir = pattern;
    }
    ~TScratch() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::filesystem::path Dir;
};

bool HasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TScratch scratch;
    static unsigned long run = 0;
    // A new name each run: QSettings keeps files it has read by name, and would answer a file of
    // the same size and time from what it kept.
    const QString path = QString::fromStdString(
        (scratch.Dir / ("UPSoftdog-" + std::to_string(++run) + ".ini")).string());
    {
        QFile file(path);
        Require(file.open(QIODevice::WriteOnly));
        Require(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                static_cast<qint64>(size));
    }

    TDeploymentSettings values;
    TSettingsError error;
    const bool read = ReadSettingsValues({path}, values, error);
    TDeploymentSettings settings;
    TSettingsError loadError;
    const bool loaded = LoadDeploymentSettingsFile(path, settings, loadError);
    QFile::remove(path);

    Require(!loaded || read);
    if (!read) {
        // A bad file is named, and its problem said without a control character of the input.
        // Loading tells every problem, missing keys included, in the keys' order: the bad value
        // reading found is among them.
        const std::vector<TSettingsError> told = loadError.Each();
        Require(!loaded && std::any_of(told.begin(), told.end(), [&](const TSettingsError& each) {
            return each.File == error.File && each.Key == error.Key;
        }));
        Require(error.File == path || error.Kind == TSettingsProblem::Missing);
        // Several problems are one line each: no other control character stands in a line.
        for (const QString& line : loadError.Message().split(u'\n')) {
            Require(!HasControlCharacter(line));
        }
        Require(size > static_cast<std::size_t>(MaxSettingsFileSize) ||
                error.Kind != TSettingsProblem::TooLarge);
        return 0;
    }
    Require(size <= static_cast<std::size_t>(MaxSettingsFileSize));
    if (values.Has(TSettingsKey::UpgradeText)) {
        Require(values.Lock.UpgradeText.size() == 8);
        for (const char c : values.Lock.UpgradeText) {
            Require(c >= 0x20 && c < 0x7F);
        }
    }
    Require(!values.Has(TSettingsKey::EnterpriseKey) || values.Lock.EnterpriseKey.size() >= 8);
    Require(!values.Has(TSettingsKey::ServerAddress) || values.ServerAddress.size() <= 19);
    Require(values.Driver != TDriverKind::Library ||
            (!values.DriverLibrary.trimmed().isEmpty() && !values.DriverEntryPoint.isEmpty()));
    // The program takes exactly what the tool takes, when every value is there.
    const bool complete =
        values.Has(TSettingsKey::LegacyWords) && values.Has(TSettingsKey::CurrentWords) &&
        values.Has(TSettingsKey::UpgradeText) && values.Has(TSettingsKey::EnterpriseKey) &&
        values.Has(TSettingsKey::ServerAddress);
    Require(loaded == complete);
    if (loaded) {
        Require(settings.Lock.LegacyWords == values.Lock.LegacyWords);
        Require(settings.Lock.CurrentWords == values.Lock.CurrentWords);
        Require(settings.Lock.UpgradeText == values.Lock.UpgradeText);
        Require(settings.Lock.EnterpriseKey == values.Lock.EnterpriseKey);
        Require(settings.ServerAddress == values.ServerAddress);
        Require(settings.SettingsFile == path);
    }
    return 0;
}
