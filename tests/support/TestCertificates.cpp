// The tests' certificate authority: P-256 keys and X.509 v3 certificates through OpenSSL's own
// calls, valid from an hour ago for a day, written as PEM files.
#include "TestCertificates.h"

#include <QFile>

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace testsupport {

namespace {

template <typename T, void (*Free)(T*)> struct TFree {
    void operator()(T* p) const { Free(p); }
};
using TCertificate = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;

// The PEM that write puts into a memory buffer, written to file with mode; false when either
// fails.
template <typename Write> bool WritePem(const QString& file, mode_t mode, Write write) {
    const TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) {
        return false;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, data, static_cast<size_t>(size)) == size;
    return ::close(fd) == 0 && written;
}

} // namespace

TTestCertificates::TTestCertificates(QString dir) : Dir_(std::move(dir)) {
    Ok_ = Certify(QStringLiteral("ca"), QStringLiteral("Lock utility test CA"),
                  {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign",
                   "subjectKeyIdentifier=hash"}) &&
          Certify(QStringLiteral("server"), QStringLiteral("localhost"),
                  {"basicConstraints=critical,CA:FALSE", "extendedKeyUsage=serverAuth",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1", "authorityKeyIdentifier=keyid"});
    EXPECT_TRUE(Ok_) << "cannot make the test CA in " << Dir_.toStdString();
}

TTestCertificates::~TTestCertificates() {
    X509_free(CaCertificate_);
    EVP_PKEY_free(CaKey_);
}

bool TTestCertificates::MakeClient(const QString& name, const QString& cn) {
    const bool made =
        Ok_ && Certify(name, cn,
                       {"basicConstraints=critical,CA:FALSE", "extendedKeyUsage=clientAuth",
                        "authorityKeyIdentifier=keyid"});
    EXPECT_TRUE(made) << "cannot make the client certificate " << name.toStdString();
    return made;
}

bool TTestCertificates::Certify(const QString& name, const QString& cn,
                                std::initializer_list<const char*> extensions) {
    TKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    TCertificate certificate(X509_new());
    if (!key || !certificate) {
        return false;
    }
    X509* const x = certificate.get();
    const bool self = CaCertificate_ == nullptr;
    X509* const issuer = self ? x : CaCertificate_;
    EVP_PKEY* const signer = self ? key.get() : CaKey_;
    const QByteArray commonName = cn.toUtf8();
    bool ok = X509_set_version(x, X509_VERSION_3) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(x), ++Serial_) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600) != nullptr &&
              X509_set_pubkey(x, key.get()) == 1 &&
              X509_NAME_add_entry_by_txt(
                  X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                  reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0) == 1 &&
              X509_set_issuer_name(x, X509_get_subject_name(issuer)) == 1;
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, x, nullptr, nullptr, 0);
    for (const char* extension : extensions) {
        const std::string line(extension);
        const std::string field = line.substr(0, line.find('='));
        const std::string value = line.substr(line.find('=') + 1);
        X509_EXTENSION* made =
            ok ? X509V3_EXT_nconf(nullptr, &context, field.c_str(), value.c_str()) : nullptr;
        ok = made != nullptr && X509_add_ext(x, made, -1) == 1;
        X509_EXTENSION_free(made);
    }
    ok = ok && X509_sign(x, signer, EVP_sha256()) > 0 &&
         WritePem(File(name + QStringLiteral(".crt")), 0644,
                  [&](BIO* bio) { return PEM_write_bio_X509(bio, x); }) &&
         WritePem(File(name + QStringLiteral(".key")), 0600, [&](BIO* bio) {
             return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
         });
    if (ok && self) {
        CaCertificate_ = certificate.release();
        CaKey_ = key.release();
    }
    return ok;
}

} // namespace testsupport
