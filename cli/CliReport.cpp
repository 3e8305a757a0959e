// upsoftdog history report: the orders and the history read with Qt Core, the receipt rendered by
// the report module (which brings Qt Gui) and written beside its place, then renamed over it.
#include "CliReport.h"

#include "CliApplication.h"
#include "CliOutput.h"
#include "CliReconcile.h"
#include "ExitCodes.h"
#include "ReceiptFromReconcile.h"
#include "SettingsError.h"
#include "SettingsFiles.h"
#include "Station.h"

#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The receipt's messages, in one place.
namespace Msg {
QString NotRegular(const QString& file) {
    return QStringLiteral("回执 %1 已存在，但不是普通文件：没有写入。").arg(EscapedText(file));
}
QString NoFolder(const QString& folder) {
    return QStringLiteral("回执的文件夹 %1 不存在：没有写入。").arg(EscapedText(folder));
}
QString FolderNotWritable(const QString& folder, const QString& why) {
    return QStringLiteral("回执的文件夹 %1 不能写入（%2）：没有写入。")
        .arg(EscapedText(folder), why);
}
QString NotWritten(const QString& file, const QString& why) {
    return QStringLiteral("无法写入回执 %1（%2）：原有的文件没有改动。")
        .arg(EscapedText(file), why);
}
QString Written(const QString& file, const TReceiptTotals& totals) {
    return QStringLiteral("回执已写入 %1：名单中 %2 把锁，已完成 %3（其中多次完成 %4），失败 %5，"
                          "中断 %6，未见 %7；名单外升级 %8 把。")
        .arg(EscapedText(file))
        .arg(totals.Listed)
        .arg(totals.Done)
        .arg(totals.Repeated)
        .arg(totals.Failed)
        .arg(totals.Interrupted)
        .arg(totals.Missing)
        .arg(totals.Unexpected);
}
} // namespace Msg

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Tells problem (on standard error, or as the JSON error object of kind); answers exit.
int Refuse(const QString& problem, TJsonError kind, int exit, bool json) {
    json ? PrintJson(ErrorObject(kind, problem, exit)) : PrintError(problem);
    return exit;
}

// Where the PDF goes: file, or the file it links to; nothing, with the exit code and problem,
// when it cannot go there (something else than a regular file there: 2; a folder missing or
// that cannot be written: 1).
std::optional<QString> Target(const QString& file, int& exit, QString& problem) {
    const QByteArray bytes = PathBytes(file);
    struct stat status {};
    QString target = file;
    if (::stat(bytes.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            exit = ExitCode::Usage;
            problem = Msg::NotRegular(file);
            return std::nullopt;
        }
        // A link names the file to replace: the link stays.
        if (char* real = ::realpath(bytes.constData(), nullptr); real != nullptr) {
            target = PathFromBytes(QByteArray(real));
            std::free(real);
        }
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray folderBytes = PathBytes(folder);
    exit = ExitCode::StartupError;
    if (::stat(folderBytes.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        problem = Msg::NoFolder(folder);
        return std::nullopt;
    }
    if (::access(folderBytes.constData(), W_OK | X_OK) != 0) {
        problem = Msg::FolderNotWritable(folder, SystemText(errno));
        return std::nullopt;
    }
    return target;
}

// Writes bytes to a new file beside target, flushes it and renames it over target: target then
// holds the whole PDF, or stays as it was. The errno of the failure, or 0.
int WriteWhole(const QString& target, const QByteArray& bytes) {
    QByteArray temporary = PathBytes(target) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int error = 0;
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        error = errno;
    } else if (error = WriteAll(fd, bytes); error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.constData(), PathBytes(target).constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return error;
    }
    // The new name made durable with the folder.
    const int folder =
        ::open(PathBytes(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

QJsonObject Summary(const QString& file, const TReceiptTotals& totals) {
    return {{QStringLiteral("pdf"), file},
            {QStringLiteral("listed"), totals.Listed},
            {QStringLiteral("done"), totals.Done},
            {QStringLiteral("repeated"), totals.Repeated},
            {QStringLiteral("failed"), totals.Failed},
            {QStringLiteral("interrupted"), totals.Interrupted},
            {QStringLiteral("missing"), totals.Missing},
            {QStringLiteral("unexpected"), totals.Unexpected},
            {QStringLiteral("exit"), ExitCode::Done}};
}

} // namespace

int ReportHistory(const THistorySettings& settings, const THistoryReporting& reporting) {
    const bool json = reporting.Json;
    int exit = ExitCode::Done;
    QString problem;
    // Before anything is read: a receipt that cannot go where it is asked to is refused at once.
    const std::optional<QString> target = Target(reporting.PdfFile, exit, problem);
    if (!target) {
        return Refuse(problem, exit == ExitCode::Usage ? TJsonError::Usage : TJsonError::Report,
                      exit, json);
    }
    // The orders file read and reconciled as history reconcile does it: the one result.
    THistoryReconciling asked{reporting.OrdersFile, reporting.Host, reporting.All};
    TReconciledOrders reconciled;
    if (!ReconcileOrdersFile(settings, asked, reconciled, problem, exit)) {
        return Refuse(problem, exit == ExitCode::Usage ? TJsonError::Orders : TJsonError::History,
                      exit, json);
    }
    const TReceipt receipt = ReceiptOfReconcile(reporting.OrdersFile, asked, reconciled,
                                                QDateTime::currentDateTimeUtc(), reporting.Version);
    const TReceiptRender render = LoadReceiptRenderer(problem);
    if (render == nullptr) {
        return Refuse(problem, TJsonError::Report, ExitCode::StartupError, json);
    }
    // The module makes the Qt Gui application it renders in: Qt Core's goes first.
    TCliApplication::End();
    QByteArray pdf;
    if (!render(&receipt, &pdf, &problem)) {
        return Refuse(problem, TJsonError::Report, ExitCode::StartupError, json);
    }
    if (const int error = WriteWhole(*target, pdf); error != 0) {
        return Refuse(Msg::NotWritten(reporting.PdfFile, SystemText(error)), TJsonError::Report,
                      ExitCode::StartupError, json);
    }
    json ? PrintJson(Summary(reporting.PdfFile, receipt.Totals))
         : PrintOut(Msg::Written(reporting.PdfFile, receipt.Totals));
    return ExitCode::Done;
}
