// The toolkit's own texts (a message box's 确定 button, the command line parser's errors) in the
// program's language, for both front ends.
#pragma once

class QTranslator;

// Loads the toolkit's own texts in Chinese (PRC) into translator; false where Qt's translations
// are not installed.
bool LoadToolkitTranslation(QTranslator& translator);
