// A certificate authority of the tests' own, made with OpenSSL in a folder: its certificate, a
// server's for this machine, and clients' by common name, for logins by client certificate.
#pragma once

#include <QString>

#include <initializer_list>

struct x509_st;
struct evp_pkey_st;

namespace testsupport {

class TTestCertificates {
public:
    // Makes the CA (ca.crt) and the server's certificate for localhost and 127.0.0.1 (server.crt,
    // server.key) in dir, an existing folder; a failure fails the test, and Ok() says so.
    explicit TTestCertificates(QString dir);
    ~TTestCertificates();
    TTestCertificates(const TTestCertificates&) = delete;
    TTestCertificates& operator=(const TTestCertificates&) = delete;

    bool Ok() const { return Ok_; }
    // The folder, for pgcluster.sh init-tls.
    const QString& Dir() const { return Dir_; }
    // The CA's certificate, against which a client checks the server.
    QString Ca() const { return File(QStringLiteral("ca.crt")); }

    // Makes a client certificate for common name cn, signed by the CA: name.crt, and its key
    // name.key (PEM, PKCS#8) with mode 0600; false (the test failed) when it could not.
    bool MakeClient(const QString& name, const QString& cn);
    QString Certificate(const QString& name) const { return File(name + QStringLiteral(".crt")); }
    QString Key(const QString& name) const { return File(name + QStringLiteral(".key")); }

private:
    QString File(const QString& name) const { return Dir_ + u'/' + name; }
    // Makes a certificate for cn with extensions (each "name=value" as OpenSSL's configuration
    // writes it) signed by the CA, or by its own key when there is no CA yet (which it then
    // is), and writes name.crt and name.key.
    bool Certify(const QString& name, const QString& cn,
                 std::initializer_list<const char*> extensions);

    QString Dir_;
    bool Ok_ = false;
    long Serial_ = 0;
    x509_st* CaCertificate_ = nullptr;
    evp_pkey_st* CaKey_ = nullptr;
};

} // namespace testsupport
