// Strict conversion to code page 936 through Qt's converters (ICU behind them).
#include "CodePage936.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// The converter's name: the one place that spells it.
constexpr const char* CodePage936Name = "GBK";
} // namespace

bool CodePage936Available() {
    return QStringEncoder(CodePage936Name).isValid() && QStringDecoder(CodePage936Name).isValid();
}

std::optional<std::string> ToCodePage936(const QString& text) {
    QStringEncoder encoder(CodePage936Name, QStringConverter::Flag::Stateless);
    QStringDecoder decoder(CodePage936Name, QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid()) {
        return std::nullopt;
    }
    const QByteArray bytes = encoder.encode(text);
    // A character without a counterpart comes out as '?': only a text that decodes back to
    // itself was represented.
    if (encoder.hasError() || QString(decoder.decode(bytes)) != text || decoder.hasError()) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

std::optional<QString> FromCodePage936(const std::string& bytes) {
    QStringDecoder decoder(CodePage936Name, QStringConverter::Flag::Stateless);
    QStringEncoder encoder(CodePage936Name, QStringConverter::Flag::Stateless);
    if (!decoder.isValid() || !encoder.isValid()) {
        return std::nullopt;
    }
    // A zero byte after the text makes a lead byte that ends it an error, not held back.
    QByteArray terminated(bytes.data(), static_cast<qsizetype>(bytes.size()));
    terminated.append('\0');
    QString text = decoder.decode(terminated);
    text.chop(1);
    // Only bytes that the text encodes back to were decoded, not replaced.
    const QByteArray again = encoder.encode(text);
    if (decoder.hasError() || encoder.hasError() ||
        again != QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))) {
        return std::nullopt;
    }
    // The user-defined areas (and 0xFF alone) decode to private-use code points, which stand for
    // no agreed character.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_PrivateUse) {
            return std::nullopt;
        }
    }
    return text;
}

QString LockText(const std::string& bytes) {
    QStringDecoder gbk(CodePage936Name, QStringConverter::Flag::Stateless);
    QString text;
    if (gbk.isValid()) {
        // The decoder holds back a lead byte that ends the text, waiting for its trail byte,
        // and drops it: a zero byte after the text (never a trail byte) makes it show as the
        // replacement character, and is then taken off again.
        QByteArray terminated(bytes.data(), static_cast<qsizetype>(bytes.size()));
        terminated.append('\0');
        text = gbk.decode(terminated);
        text.chop(1);
    } else {
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control) {
            c = QChar::ReplacementCharacter;
        }
    }
    return text;
}
