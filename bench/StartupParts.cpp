// What holds start-up back, one part at a time: the bare window (BareWindowForm.h) after one part
// of the program's start-up, named by the first argument, done before it is shown; "none" does
// nothing more. The parts the program once did ("...-before") are kept here to weigh the change.
#include "BareWindowForm.h"
#include "CodePage936.h"
#include "EnterpriseCode.h"
#include "LockDriverLoader.h"
#include "ProgramIcon.h"
#include "SkinEngine.h"
#include "Startup.h"

#include <QApplication>
#include <QIcon>
#include <QRegularExpression>
#include <QTranslator>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>

namespace {

// The window icon as the program made it before: the .ico and the PNG sizes through
// QIcon::addFile, which probes every image plugin for a PNG.
QIcon IconBefore() {
    QIcon icon(QString::fromUtf8(LOCKUTIL_ICO_FILE));
    for (const int size : {24, 32, 48, 64, 128}) {
        icon.addFile(QStringLiteral(":/icons/icons/upsoftdog-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// DES as the start-up check loaded it before: libcrypto with its configuration file, the
// default provider beside the legacy one, the error queue cleared, one block decrypted.
bool DesBefore() {
    OPENSSL_init_crypto(0, nullptr);
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
    OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(context, "default");
    EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
    ERR_clear_error();
    EVP_CIPHER_CTX* run = EVP_CIPHER_CTX_new();
    const unsigned char key[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const unsigned char sealed[8] = {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00};
    unsigned char plain[8] = {};
    int length = 0;
    return legacy != nullptr && fallback != nullptr && des != nullptr && run != nullptr &&
           EVP_DecryptInit_ex2(run, des, key, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(run, 0) == 1 &&
           EVP_DecryptUpdate(run, plain, &length, sealed, 8) == 1 && plain[0] == 0x80;
}

// The settings reader's patterns before they became plain comparisons, each matched once.
bool RegexBefore() {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,5}$"));
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
                       "(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    static const QRegularExpression symbol(QStringLiteral("^[A-Za-z_][A-Za-z0-9_@]*$"));
    return decimal.match(QStringLiteral("4660")).hasMatch() &&
           dotted.match(QStringLiteral("172.16.5.9")).hasMatch() &&
           symbol.match(QStringLiteral("softlock_entry")).hasMatch();
}

// The software lock's library loaded and its entry point found, as the program's driver.
bool Driver() {
    TDeploymentSettings settings;
    TSettingsError error;
    return ResolveLockDriver(settings, QString(), error) != nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const char* part = argc > 1 ? argv[1] : "none";
    bool done = true;
    QIcon icon;
    if (std::strcmp(part, "icon-before") == 0) {
        icon = IconBefore();
    } else if (std::strcmp(part, "icon-now") == 0) {
        icon = ProgramIcon();
    } else if (std::strcmp(part, "icon-theme") == 0) {
        // The package's icons where a desktop looks for its theme (the offscreen and bare X
        // platforms name no theme, and look in no data folder).
        QIcon::setThemeSearchPaths({QStringLiteral(LOCKUTIL_BENCH_THEME_DIR "/icons")});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        icon = ProgramIcon();
    } else if (std::strcmp(part, "des-before") == 0) {
        done = DesBefore();
    } else if (std::strcmp(part, "des-now") == 0) {
        done = DesWorks();
    } else if (std::strcmp(part, "gbk") == 0) {
        done = CodePage936Available();
    } else if (std::strcmp(part, "regex-before") == 0) {
        done = RegexBefore();
    } else if (std::strcmp(part, "driver") == 0) {
        done = Driver();
    } else if (std::strcmp(part, "settings") == 0) {
        TDeploymentSettings settings;
        TSettingsError error;
        done = LoadDeploymentSettings(settings, error);
    } else if (std::strcmp(part, "translation") == 0) {
        static QTranslator translator;
        done =
            LoadToolkitTranslation(translator) && QCoreApplication::installTranslator(&translator);
    } else if (std::strcmp(part, "skin") == 0) {
        // Owned by no window: it styles the whole application, this window included.
        auto* skin = new TSkinEngine(nullptr);
        skin->SetActive(true);
    } else if (std::strcmp(part, "none") != 0) {
        std::fprintf(stderr, "unknown part %s\n", part);
        return 2;
    }
    if (!done) {
        std::fprintf(stderr, "%s failed\n", part);
        return 1;
    }
    if (!icon.isNull()) {
        QApplication::setWindowIcon(icon);
    }
    QWidget window;
    bare::BuildWindow(window, QStringLiteral("BareWindowParts"));
    if (!icon.isNull()) {
        window.setWindowIcon(icon);
    }
    window.show();
    return QApplication::exec();
}
