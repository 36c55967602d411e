#pragma once

// Keys and certificates made at test time with the openssl command line, in a temporary folder: a CA, a
// server certificate for 127.0.0.1 signed by it, and Ed25519 signing keys.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTestPki
{
public:
    // Makes the CA, the server certificate and the signing keys named; false with Error set when openssl fails.
    bool Make(const QStringList& signingKeys)
    {
        if (!FDir.isValid())
            return Fail(QStringLiteral("no temporary folder"));
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        if (!Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", Path("ca.key"), "-out",
                  CaPath(), "-subj", "/CN=Fennick Test CA", "-days", "2", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) ||
            !Run({"req", "-new", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", Path("server.key"), "-out",
                  Path("server.csr"), "-subj", "/CN=127.0.0.1"}))
            return false;
        QFile extensions(Path("server.ext"));
        if (!extensions.open(QIODevice::WriteOnly))
            return Fail(extensions.errorString());
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        extensions.close();
        if (!Run({"x509", "-req", "-in", Path("server.csr"), "-CA", CaPath(), "-CAkey", Path("ca.key"), "-set_serial",
                  "4242", "-out", Path("server.pem"), "-days", "2", "-extfile", Path("server.ext")}))
            return false;
        for (const QString& name : signingKeys)
            if (!Run({"genpkey", "-algorithm", "ed25519", "-out", Path(name + ".pem")}))
                return false;
        return true;
    }

    QString CaPath() const { return Path("ca.pem"); }
    QSslCertificate ServerCertificate() const { return QSslCertificate::fromPath(Path("server.pem")).value(0); }
    QSslKey ServerKey() const
    {
        QFile file(Path("server.key"));
        return file.open(QIODevice::ReadOnly) ? QSslKey(&file, QSsl::Ec) : QSslKey();
    }

    // The signing key's private half, a PEM file.
    QString KeyPath(const QString& name) const { return Path(name + ".pem"); }

    // The raw 32 bytes of the signing key's public half: the end of its DER form.
    QByteArray PublicKey(const QString& name)
    {
        if (!Run({"pkey", "-in", Path(name + ".pem"), "-pubout", "-outform", "DER", "-out", Path(name + ".der")}))
            return {};
        return ReadFile(Path(name + ".der")).right(32);
    }

    // The detached Ed25519 signature of data made with the key, 64 bytes.
    QByteArray Sign(const QByteArray& data, const QString& name)
    {
        QFile message(Path("message"));
        if (!message.open(QIODevice::WriteOnly) || message.write(data) != data.size())
            return {};
        message.close();
        if (!Run({"pkeyutl", "-sign", "-rawin", "-inkey", Path(name + ".pem"), "-in", Path("message"), "-out",
                  Path("message.sig")}))
            return {};
        return ReadFile(Path("message.sig"));
    }

    QString Error;

private:
    QString Path(const QString& name) const { return FDir.filePath(name); }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool Fail(const QString& error)
    {
        Error = error;
        return false;
    }

    bool Run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
            return Fail(QStringLiteral("openssl %1: %2 %3")
                            .arg(arguments.join(u' '), openssl.errorString(),
                                 QString::fromLocal8Bit(openssl.readAllStandardError())));
        return true;
    }

    QTemporaryDir FDir;
};
