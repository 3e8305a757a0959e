// The toolkit's own texts (a message box's 确定 button, the command line parser's headings and
// errors) in the program's language, for both front ends.
#pragma once

#include "ProgramLanguage.h"

#include <QTranslator>

// Loads the toolkit's own texts in Chinese (PRC) into translator; false where Qt's translations
// are not installed.
bool LoadToolkitTranslation(QTranslator& translator);

// The toolkit's texts in a language for as long as it lives: Chinese installed in the running
// application, English (the toolkit's own) as they are. Needs a QCoreApplication.
class TToolkitLanguage {
public:
    explicit TToolkitLanguage(TLanguage language);
    ~TToolkitLanguage();
    TToolkitLanguage(const TToolkitLanguage&) = delete;
    TToolkitLanguage& operator=(const TToolkitLanguage&) = delete;

private:
    QTranslator Translator_;
    bool Installed_ = false;
};
