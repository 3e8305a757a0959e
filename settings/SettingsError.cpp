// The operator's messages about the deployment settings, in Chinese, with paths made harmless.
#include "SettingsError.h"

#include <cstring>

namespace {

// Each problem in the program's language (Chinese) and the softlock tool's (English); %1 is the
// system's error text.
struct TProblemText {
    // SettingsProblemText finds a row by this value, so the rows need not keep the enum's order.
    TSettingsProblem Kind;
    // A fragment without a full stop: OneMessage puts it after the file or key and closes the
    // sentence itself.
    const char* Chinese;
    const char* English;
};

constexpr TProblemText ProblemTexts[] = {
    {TSettingsProblem::NoFile, "找不到部署设置文件", "not found"},
    {TSettingsProblem::BrokenLink, "是指向不存在的文件的符号链接",
     "it is a symbolic link to nothing"},
    {TSettingsProblem::DirectoryDenied, "无法进入它所在的目录（没有权限）",
     "its directory cannot be searched (permission denied)"},
    {TSettingsProblem::PermissionDenied, "没有读取此文件的权限", "permission denied"},
    {TSettingsProblem::Fifo, "是命名管道（FIFO），不是普通文件",
     "it is a FIFO, not a regular file"},
    {TSettingsProblem::Device, "是设备文件，不是普通文件", "it is a device, not a regular file"},
    {TSettingsProblem::Directory, "是目录，不是普通文件", "it is a directory, not a regular file"},
    {TSettingsProblem::NotRegularFile, "不是普通文件", "it is not a regular file"},
    {TSettingsProblem::TooLarge, "大于 64 KiB，不是设置文件",
     "it is larger than 64 KiB: not a settings file"},
    {TSettingsProblem::Unreadable, "无法读取此文件（%1）", "%1"},
    {TSettingsProblem::NotIni, "文件格式错误，无法读取", "it is not an INI file"},
    {TSettingsProblem::Changed, "读取时文件被替换或修改，请重试",
     "it changed while it was read; try again"},
    {TSettingsProblem::Missing, "缺少此项", "is missing"},
    {TSettingsProblem::NotText, "应为文本（以 @ 开头的值请写作 @@）",
     "must be text (write a leading @ as @@)"},
    {TSettingsProblem::HasComma, "值中有逗号，请把整个值放在双引号中",
     "must be quoted: it holds a comma"},
    {TSettingsProblem::NotUtf8, "不是有效的 UTF-8 文本",
     "must be UTF-8 text (the file holds bytes that are not)"},
    {TSettingsProblem::BadWords, "应为四个 0 到 65535 之间的数（十进制或 0x 十六进制），以逗号分隔",
     "must be four words from 0 to 65535 (decimal or 0x-hexadecimal) separated by commas"},
    {TSettingsProblem::BadUpgradeText, "应为 8 个可打印的 ASCII 字符",
     "must be exactly 8 printable ASCII characters"},
    {TSettingsProblem::KeyNotCodePage936, "含有代码页 936（GBK）无法表示的字符",
     "must be text that code page 936 (GBK) can represent"},
    {TSettingsProblem::KeyTooShort, "按代码页 936（GBK）计至少应有 8 个字节",
     "must be text of at least 8 bytes in code page 936 (GBK)"},
    {TSettingsProblem::NoCodePage936, "缺少代码页 936（GBK）的文字转换器，无法取得密钥的字节",
     "cannot be converted: this Qt has no code page 936 (GBK) converter"},
    {TSettingsProblem::BadAddress, "应为点分十进制的 IPv4 地址，最多 19 个字符",
     "must be a dotted-decimal IPv4 address"},
    {TSettingsProblem::BadDriverKind, "应为 softlock 或 library", "must be softlock or library"},
    {TSettingsProblem::BadDriverLibrary, "应为驱动库文件的绝对路径",
     "must be the absolute path of a driver library"},
    {TSettingsProblem::BadEntryPoint, "应为驱动库导出的入口函数名",
     "must be the name of the library's exported entry point"},
    {TSettingsProblem::BadSkinActive, "应为 true 或 false", "must be true or false"},
    {TSettingsProblem::BadHistoryPath, "应为历史记录文件的绝对路径",
     "must be the history file's absolute path"},
    {TSettingsProblem::BadHistorySwitch, "应为 true 或 false", "must be true or false"},
    {TSettingsProblem::BadHistoryDatabase,
     "应为 PostgreSQL 的连接串（host=… dbname=… user=…，或 service=名称）",
     "must be a PostgreSQL connection string (host=... dbname=... user=..., or service=NAME)"},
    {TSettingsProblem::BadHistoryPassword, "含有不能用于口令的字符",
     "holds a character a password cannot hold"},
    {TSettingsProblem::BadHistorySslMode,
     "应为 disable、allow、prefer、require、verify-ca 或 verify-full",
     "must be disable, allow, prefer, require, verify-ca or verify-full"},
    {TSettingsProblem::BadHistorySslCert, "应为本站客户端证书文件（PEM）的绝对路径",
     "must be the absolute path of the station's client certificate file (PEM)"},
    {TSettingsProblem::BadHistorySslKey, "应为本站客户端证书私钥文件（PEM）的绝对路径",
     "must be the absolute path of the private key file (PEM) of the station's client "
     "certificate"},
    {TSettingsProblem::SslCertWithoutKey,
     "缺少与之配对的 [History] SslKey：客户端证书与其私钥须一同设置，或都不设置",
     "needs [History] SslKey: the client certificate and its private key go together, or "
     "neither is set"},
    {TSettingsProblem::SslKeyWithoutCert,
     "缺少与之配对的 [History] SslCert：客户端证书与其私钥须一同设置，或都不设置",
     "needs [History] SslCert: the client certificate and its private key go together, or "
     "neither is set"},
    {TSettingsProblem::BadHistoryTimeout, "应为 1 到 60 之间的整数（秒）",
     "must be a whole number of seconds from 1 to 60"},
    {TSettingsProblem::BadHistoryDays, "应为 1 到 3650 之间的整数（天）",
     "must be a whole number of days from 1 to 3650"},
    {TSettingsProblem::BadHistoryKey, "应为站点私钥文件（PEM）的绝对路径",
     "must be the absolute path of the station's private key file (PEM)"},
    {TSettingsProblem::DriverUnusable, "无法使用", "cannot be used"},
    {TSettingsProblem::BrokenInstall, "程序安装不完整", "the installation is incomplete"},
};

// Escapes each path by itself before joining, so the separators and the closing note stay as
// written. An empty list gives an empty text.
QString Escaped(const QStringList& files, bool whole) {
    QStringList escaped;
    for (const QString& file : files) {
        // Tested before a path is added, so exactly ten files are listed without a note. With
        // twelve, the eleventh turn finds ten entries and adds a note that counts 2 more.
        if (!whole && escaped.size() == MaxFilesShown) {
            escaped << QStringLiteral("另有 %1 个（完整列表见标准错误输出）")
                           .arg(files.size() - MaxFilesShown);
            // The note is itself an entry: without this break the size would be past
            // MaxFilesShown, the test above would no longer hold, and the remaining paths would be
            // listed after all.
            break;
        }
        escaped << EscapedText(file);
    }
    return escaped.join(QStringLiteral("、"));
}

} // namespace

QString TSettingsError::Message(bool whole) const {
    if (More.empty()) {
        return OneMessage(whole);
    }
    // The count includes this problem: with two entries in More the heading says 3, and three
    // lines follow it.
    QStringList lines{QStringLiteral("部署设置有 %1 项有误：").arg(More.size() + 1),
                      OneMessage(whole)};
    // Takes OneMessage and not Message, so the list stays one level deep with a single heading.
    for (const TSettingsError& further : More) {
        lines << further.OneMessage(whole);
    }
    return lines.join(u'\n');
}

std::vector<TSettingsError> TSettingsError::Each() const {
    std::vector<TSettingsError> each{*this};
    // Clears the copy's list only; the object's own More is still whole for the insert that
    // follows.
    each.front().More.clear();
    each.insert(each.end(), More.begin(), More.end());
    return each;
}

// The kinds that do not blame one file are told first. Missing in particular has a key, and would
// otherwise fall through to the last message, which names File as the place of a bad value.
QString TSettingsError::OneMessage(bool whole) const {
    if (Kind == TSettingsProblem::NoFile) {
        return QStringLiteral("找不到部署设置文件（查找过：%1）。").arg(Escaped(LookedAt, whole));
    }
    if (Kind == TSettingsProblem::Missing) {
        // Both texts go in with one arg call, which fills the places in a single pass. With
        // chained calls, a path that holds "%2" would have the next argument put into it.
        return QStringLiteral("部署设置文件中缺少 %1（查找过：%2）。")
            .arg(EscapedText(Key), Escaped(LookedAt, whole));
    }
    if (Kind == TSettingsProblem::BrokenInstall) {
        // Problem goes in as it stands, here and in the messages below; only File, Key and the
        // listed paths are escaped.
        return QStringLiteral("程序安装不完整：%1。请重新安装本程序。").arg(Problem);
    }
    if (Key.isEmpty()) {
        return QStringLiteral("部署设置文件 %1：%2。").arg(EscapedText(File), Problem);
    }
    return QStringLiteral("部署设置文件 %1 中的 %2 有误：%3。")
        .arg(EscapedText(File), EscapedText(Key), Problem);
}

QString SettingsProblemText(TSettingsProblem kind, TLanguage language, int systemError) {
    for (const TProblemText& text : ProblemTexts) {
        if (text.Kind == kind) {
            QString said =
                QString::fromUtf8(language == TLanguage::Chinese ? text.Chinese : text.English);
            // The system's text comes in the locale's encoding, hence fromLocal8Bit, and is the
            // same for both languages. In English it is the whole answer, as that row is just
            // "%1".
            if (kind == TSettingsProblem::Unreadable) {
                said = said.arg(QString::fromLocal8Bit(std::strerror(systemError)));
            }
            return said;
        }
    }
    return {};
}

bool SettingsFailure(TSettingsError& error, TSettingsProblem kind, const QString& file,
                     const QString& key, int systemError) {
    error.File = file;
    // For NoFile and Missing the list has to be filled after this call, or the message names no
    // place that was searched.
    error.LookedAt.clear();
    error.Key = key;
    error.Kind = kind;
    error.SystemError = systemError;
    // Stored in Chinese only; Kind and SystemError are kept beside it, and from them
    // SettingsProblemText can give the English text.
    error.Problem = SettingsProblemText(kind, TLanguage::Chinese, systemError);
    error.More.clear();
    return false;
}

// Works by whole characters, not UTF-16 units, so a character outside the basic plane is judged by
// its own category and not as two surrogates.
QString EscapedText(const QString& text, bool backslash) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone surrogate stays itself (toUcs4 would make it a replacement character).
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            // Steps over the low half, which is already part of c.
            ++i;
        }
        const auto category = QChar::category(c);
        // A line feed could forge a line of its own, and a format character such as U+202E could
        // reorder what is shown. The backslash is hidden too, so that a path holding the four
        // characters \x0A, shown as \x5Cx0A, differs from one holding a real line feed.
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format ||
                            category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph ||
                            category == QChar::Other_Surrogate || (backslash && c == U'\\');
        if (!hidden) {
            out += QString::fromUcs4(&c, 1);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // A byte that is no UTF-8, as PathFromBytes keeps it.
            out += QStringLiteral("\\x") + QString::number(c - 0xDC00, 16).toUpper();
        } else {
            const QString digits = QString::number(static_cast<uint>(c), 16).toUpper();
            out += c < 0x100 ? QStringLiteral("\\x") + digits.rightJustified(2, u'0')
                             : QStringLiteral("\\u{") + digits.rightJustified(4, u'0') + u'}';
        }
    }
    return out;
}
