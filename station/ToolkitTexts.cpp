// Loads Qt's own Chinese (PRC) texts from where Qt installs its translations.
#include "ToolkitTexts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool LoadToolkitTranslation(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
