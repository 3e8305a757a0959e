// Strict conversion to code page 936 through Qt's converters (ICU behind them).
#include "CodePage936.h"

#include <QStringDecoder>
#include <QStringEncoder>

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
