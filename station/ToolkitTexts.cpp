// Loads Qt's own Chinese (PRC) texts from where Qt installs its translations.
#include "ToolkitTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

bool LoadToolkitTranslation(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

TToolkitLanguage::TToolkitLanguage(TLanguage language) {
    Installed_ = language == TLanguage::Chinese && LoadToolkitTranslation(Translator_) &&
                 QCoreApplication::installTranslator(&Translator_);
}

TToolkitLanguage::~TToolkitLanguage() {
    if (Installed_) {
        QCoreApplication::removeTranslator(&Translator_);
    }
}
