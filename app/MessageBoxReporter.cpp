// The error box the lock connection raises when a lock does not close.
#include "MessageBoxReporter.h"

#include <QMessageBox>

void TMessageBoxReporter::ShowError(const std::string& text, const std::string& caption) {
    if (BeforeBox_) {
        BeforeBox_();
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, Window_.data());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}
