// What a station's private key looks like wherever it might leak, for the tests that look for
// it: its 32-byte secret as it is, in hexadecimal and in base64, and its key file's base64 body;
// and the files beside a history that may hold none of them. Needs historyseal.
#pragma once

#include "StationKey.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <utility>
#include <vector>

namespace testsupport {

// The forms of the private key in keyFile; none (the test failed) when it cannot be read.
inline std::vector<QByteArray> PrivateKeyForms(const QString& keyFile) {
    QString problem;
    const std::optional<entryseal::SealKey> key = ReadPrivateKey(keyFile, problem);
    EXPECT_TRUE(key.has_value()) << problem.toStdString();
    QByteArray raw(32, '\0');
    std::size_t size = 32;
    QFile pem(keyFile);
    if (!key || !pem.open(QIODevice::ReadOnly) ||
        EVP_PKEY_get_raw_private_key(key->Handle(), reinterpret_cast<unsigned char*>(raw.data()),
                                     &size) != 1) {
        ADD_FAILURE() << "cannot read the private key of " << keyFile.toStdString();
        return {};
    }
    const QList<QByteArray> lines = pem.readAll().split('\n');
    EXPECT_GE(lines.size(), 3);
    return {raw, raw.toHex(), raw.toHex().toUpper(), raw.toBase64(), lines.value(1, raw)};
}

// Every file under dir but skip, whole, by name.
inline std::vector<std::pair<QString, QByteArray>> FilesBut(const QString& dir,
                                                            const QString& skip) {
    std::vector<std::pair<QString, QByteArray>> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        QFile file(name);
        if (QFileInfo(name) != QFileInfo(skip) && file.open(QIODevice::ReadOnly)) {
            files.emplace_back(name, file.readAll());
        }
    }
    return files;
}

// Fails the test for each of seen (a place and its bytes) that holds one of forms, naming the
// place, never the bytes.
inline void ExpectNoneHolds(const std::vector<std::pair<QString, QByteArray>>& seen,
                            const std::vector<QByteArray>& forms) {
    ASSERT_FALSE(forms.empty());
    for (const auto& [where, bytes] : seen) {
        for (std::size_t i = 0; i < forms.size(); ++i) {
            EXPECT_FALSE(bytes.contains(forms[i]))
                << where.toStdString() << " holds the private key (form " << i << ")";
        }
    }
}

} // namespace testsupport
