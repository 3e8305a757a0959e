// The operator's messages about the deployment settings, in Chinese, with paths made harmless.
#include "SettingsError.h"

#include <cstring>

namespace {

// The Chinese text of each problem the reader finds itself.
QString ProblemText(TSettingsProblem kind, int systemError) {
    switch (kind) {
    case TSettingsProblem::NoFile:
        return QStringLiteral("找不到部署设置文件");
    case TSettingsProblem::BrokenLink:
        return QStringLiteral("是指向不存在的文件的符号链接");
    case TSettingsProblem::DirectoryDenied:
        return QStringLiteral("无法进入它所在的目录（没有权限）");
    case TSettingsProblem::PermissionDenied:
        return QStringLiteral("没有读取此文件的权限");
    case TSettingsProblem::Fifo:
        return QStringLiteral("是命名管道（FIFO），不是普通文件");
    case TSettingsProblem::Device:
        return QStringLiteral("是设备文件，不是普通文件");
    case TSettingsProblem::Directory:
        return QStringLiteral("是目录，不是普通文件");
    case TSettingsProblem::NotRegularFile:
        return QStringLiteral("不是普通文件");
    case TSettingsProblem::TooLarge:
        return QStringLiteral("大于 64 KiB，不是设置文件");
    case TSettingsProblem::Unreadable:
        return QStringLiteral("无法读取此文件（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(systemError)));
    case TSettingsProblem::NotIni:
        return QStringLiteral("文件格式错误，无法读取");
    case TSettingsProblem::Changed:
        return QStringLiteral("读取时文件被替换或修改，请重试");
    case TSettingsProblem::Missing:
        return QStringLiteral("缺少此项");
    case TSettingsProblem::NotText:
        return QStringLiteral("应为文本（以 @ 开头的值请写作 @@）");
    case TSettingsProblem::HasComma:
        return QStringLiteral("值中有逗号，请把整个值放在双引号中");
    case TSettingsProblem::NotUtf8:
        return QStringLiteral("不是有效的 UTF-8 文本");
    case TSettingsProblem::BadWords:
        return QStringLiteral("应为四个 0 到 65535 之间的数（十进制或 0x 十六进制），以逗号分隔");
    case TSettingsProblem::BadUpgradeText:
        return QStringLiteral("应为 8 个可打印的 ASCII 字符");
    case TSettingsProblem::KeyNotCodePage936:
        return QStringLiteral("含有代码页 936（GBK）无法表示的字符");
    case TSettingsProblem::KeyTooShort:
        return QStringLiteral("按代码页 936（GBK）计至少应有 8 个字节");
    case TSettingsProblem::NoCodePage936:
        return QStringLiteral("缺少代码页 936（GBK）的文字转换器，无法取得密钥的字节");
    case TSettingsProblem::BadAddress:
        return QStringLiteral("应为点分十进制的 IPv4 地址，最多 19 个字符");
    case TSettingsProblem::BadDriverKind:
        return QStringLiteral("应为 softlock 或 library");
    case TSettingsProblem::BadDriverLibrary:
        return QStringLiteral("应为驱动库文件的路径");
    case TSettingsProblem::BadEntryPoint:
        return QStringLiteral("应为驱动库导出的入口函数名");
    case TSettingsProblem::BadSkinActive:
        return QStringLiteral("应为 true 或 false");
    case TSettingsProblem::DriverUnusable:
        break;
    }
    return QStringLiteral("无法使用");
}

QString Escaped(const QStringList& files) {
    QStringList escaped;
    for (const QString& file : files) {
        escaped << EscapedText(file);
    }
    return escaped.join(QStringLiteral("、"));
}

} // namespace

QString TSettingsError::Message() const {
    if (Kind == TSettingsProblem::NoFile) {
        return QStringLiteral("找不到部署设置文件（查找过：%1）。").arg(Escaped(LookedAt));
    }
    if (Kind == TSettingsProblem::Missing) {
        return QStringLiteral("部署设置文件中缺少 %1（查找过：%2）。")
            .arg(EscapedText(Key), Escaped(LookedAt));
    }
    if (Key.isEmpty()) {
        return QStringLiteral("部署设置文件 %1：%2。").arg(EscapedText(File), Problem);
    }
    return QStringLiteral("部署设置文件 %1 中的 %2 有误：%3。")
        .arg(EscapedText(File), EscapedText(Key), Problem);
}

bool SettingsFailure(TSettingsError& error, TSettingsProblem kind, const QString& file,
                     const QString& key, int systemError) {
    error.File = file;
    error.LookedAt.clear();
    error.Key = key;
    error.Kind = kind;
    error.SystemError = systemError;
    error.Problem = ProblemText(kind, systemError);
    return false;
}

QString EscapedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph ||
                            category == QChar::Other_Surrogate || c == U'\\';
        if (!hidden) {
            out += QString::fromUcs4(&c, 1);
        } else {
            const QString digits = QString::number(static_cast<uint>(c), 16).toUpper();
            out += c < 0x100 ? QStringLiteral("\\x") + digits.rightJustified(2, u'0')
                             : QStringLiteral("\\u{") + digits.rightJustified(4, u'0') + u'}';
        }
    }
    return out;
}
