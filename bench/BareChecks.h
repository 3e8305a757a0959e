// The least a program must do to refuse to start without DES and code page 936, shared by the
// floors that do it (the window's and the command line's): one DES-ECB block through OpenSSL's
// legacy provider and one GBK decode.
#pragma once

#include <QStringDecoder>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace bare {

// DES's published known-answer block (key 0101010101010101) through the legacy provider, in a
// library context of its own, without the configuration file.
inline bool DesWorks() {
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
        return false;
    }
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
    EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-ECB", nullptr);
    EVP_CIPHER_CTX* run = EVP_CIPHER_CTX_new();
    const unsigned char key[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const unsigned char sealed[8] = {0x95, 0xF8, 0xA5, 0xE5, 0xDD, 0x31, 0xD9, 0x00};
    unsigned char plain[8] = {};
    int length = 0;
    // Kept for the life of the process, as a program that decodes later would keep them.
    return legacy != nullptr && des != nullptr && run != nullptr &&
           EVP_DecryptInit_ex2(run, des, key, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(run, 0) == 1 &&
           EVP_DecryptUpdate(run, plain, &length, sealed, 8) == 1 && length == 8 &&
           plain[0] == 0x80;
}

// "啊", the first character of code page 936's second plane.
inline bool CodePage936Works() {
    QStringDecoder gbk("GBK");
    return gbk.isValid() && QString(gbk.decode(QByteArrayLiteral("\xB0\xA1"))) == u'\u554A';
}

} // namespace bare
