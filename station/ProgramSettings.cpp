// The start-up checks and settings reading that the window and the command line share.
#include "ProgramSettings.h"

#include "CodePage936.h"
#include "EnterpriseCode.h"
#include "ModuleLoader.h"

#include <QFileInfo>

QString ExampleSettingsFile() {
    const QString file = ProgramFile(QStringLiteral(LOCKUTIL_EXAMPLE_SETTINGS_FROM_PROGRAM));
    return QFileInfo(file).isFile() ? file : QString();
}

QString MissingDes() {
    if (!DesWorks()) {
        return QStringLiteral("程序无法启动：DES 解密不可用，无法解码企业编码（OpenSSL 的 legacy "
                              "提供者无法加载，或其结果有误）。");
    }
    return {};
}

QString MissingCodePage936() {
    if (!CodePage936Available()) {
        return QStringLiteral("程序无法启动：缺少代码页 936（GBK）的文字转换器，无法显示锁中的"
                              "文字。");
    }
    return {};
}

QString MissingDecoding() {
    if (QString missing = MissingDes(); !missing.isEmpty()) {
        return missing;
    }
    return MissingCodePage936();
}

QString SettingsErrorMessage(const TSettingsError& error, bool whole) {
    QString message = error.Message(whole);
    if (error.Kind != TSettingsProblem::NoFile || error.LookedAt.isEmpty()) {
        return message;
    }
    if (const QString example = ExampleSettingsFile(); !example.isEmpty()) {
        message += QStringLiteral("\n示例设置文件：%1。请复制到 %2，填入本单位的值后重新启动。")
                       .arg(EscapedText(example), EscapedText(error.LookedAt.first()));
    }
    return message;
}

std::optional<TStartupProblem> DecodingProblem(const QString& missing) {
    if (missing.isEmpty()) {
        return std::nullopt;
    }
    TStartupProblem problem;
    problem.Part = TStartupProblem::TPart::Decoding;
    problem.Message = missing;
    return problem;
}

TStartupProblem SettingsProblem(TStartupProblem::TPart part, const TSettingsError& error) {
    TStartupProblem problem;
    problem.Part = part;
    problem.File = error.File;
    problem.Key = error.Key;
    if (part == TStartupProblem::TPart::Driver) {
        problem.Message = error.Message();
        return problem;
    }
    problem.Message = SettingsErrorMessage(error);
    problem.WholeMessage = SettingsErrorMessage(error, true);
    return problem;
}

std::optional<TStartupProblem> ReadProgramSettings(const QString& file,
                                                   TDeploymentSettings& settings) {
    TSettingsError error;
    const bool loaded = file.isEmpty() ? LoadDeploymentSettings(settings, error)
                                       : LoadDeploymentSettingsFile(file, settings, error);
    if (loaded) {
        return std::nullopt;
    }
    return SettingsProblem(TStartupProblem::TPart::Settings, error);
}

std::optional<TStartupProblem> LoadProgramSettings(const QString& file,
                                                   TDeploymentSettings& settings) {
    // Checked first: without them the answers would show undecoded bytes as if they were values.
    if (std::optional<TStartupProblem> missing = DecodingProblem(MissingDecoding())) {
        return missing;
    }
    return ReadProgramSettings(file, settings);
}
