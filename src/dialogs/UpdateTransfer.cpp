// The update dialog's requests: the transport, one GET with its events, and the installer's download.
#include "dialogs/UpdateForm.h"

#include "helpers/Signature.h"
#include "helpers/TaskBarProgress.h"
#include "shell/Translator.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSslCertificate>

namespace {

// "Mozilla (兼容)". A header value is ASCII on the wire, so the two characters travel as percent-encoded
// UTF-8, which keeps the value a valid comment and decodes back to the text.
const QByteArray UserAgent = QByteArrayLiteral("Mozilla (%E5%85%BC%E5%AE%B9)");

// A transfer that delivers nothing for this long has failed.
constexpr int StallTimeoutMs = 60000;

QString HttpStatusText(const QNetworkReply& reply)
{
    return QStringLiteral("HTTP %1 %2")
        .arg(reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        .arg(reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

} // namespace

QUrl TUpdateForm::Endpoint(const QString& path) const
{
    QUrl url = UpdateBaseUrl();
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

void TUpdateForm::PrepareTransport()
{
    FSslConfiguration = QSslConfiguration::defaultConfiguration();
    const QString extraCa = qEnvironmentVariable("FENNICK_UPDATE_CA");
    if (extraCa.isEmpty())
        return;
    // One more trusted authority beside the system's; every other check stays as it is.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(extraCa, QSsl::Pem);
    if (certificates.isEmpty())
        throw EUpdateFailure{QStringLiteral("No certificate could be read from %1 (FENNICK_UPDATE_CA).").arg(extraCa)};
    FSslConfiguration.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
}

// What the handlers of one request gather while it runs.
struct TUpdateForm::TTransfer
{
    QString Failure;
    bool Cancelled = false;
    bool Begun = false;
    qint64 Received = 0;
    QByteArray Body;
};

QNetworkRequest TUpdateForm::SecureRequest(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw EUpdateFailure{QStringLiteral("Updates come over HTTPS only; %1 was refused.").arg(url.toString())};

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", UserAgent);
    request.setSslConfiguration(FSslConfiguration);
    // Each redirect is looked at before it is followed: a plain-HTTP one is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(StallTimeoutMs);
    return request;
}

QByteArray TUpdateForm::HttpGet(const QUrl& url, QIODevice* sink)
{
    const QNetworkRequest request = SecureRequest(url);
    IdHTTPStatus(QStringLiteral("Resolving hostname %1.").arg(url.host()));
    QNetworkReply* reply = IdHTTP->get(request);
    // The handlers see this function's transfer: none may run once it has returned.
    const auto release = qScopeGuard([this, reply] {
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    });

    TTransfer transfer;
    WatchTransfer(reply, sink, transfer);
    AwaitTransfer(reply, transfer);
    CheckTransfer(url, *reply, transfer);
    return transfer.Body;
}

void TUpdateForm::WatchTransfer(QNetworkReply* reply, QIODevice* sink, TTransfer& transfer)
{
    const auto isRedirect = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 300 && status < 400;
    };

    connect(reply, &QNetworkReply::socketStartedConnecting, this,
            [this, reply] { IdHTTPStatus(QStringLiteral("Connecting to %1.").arg(reply->url().host())); });
    // Connected once the encrypted channel stands; the client announces nothing earlier.
    connect(reply, &QNetworkReply::encrypted, this, [this] { IdHTTPStatus(QStringLiteral("Connected.")); });
    connect(reply, &QNetworkReply::redirected, this, [reply, &transfer](const QUrl& target) {
        if (target.scheme() == QLatin1String("https")) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        transfer.Failure = QStringLiteral("The server redirected to %1, which is not HTTPS; the redirect was refused.")
                               .arg(target.toString());
        reply->abort();
    });
    // Work begins with the headers of the answer that carries the body.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, isRedirect, &transfer] {
        if (transfer.Begun || isRedirect())
            return;
        transfer.Begun = true;
        IdHTTPWorkBegin(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, sink, &transfer] {
        if (FCancelOperation) {
            transfer.Cancelled = true;
            reply->abort();
            return;
        }
        const QByteArray block = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (sink && status < 300 && sink->write(block) != block.size()) {
            transfer.Failure = QStringLiteral("The file could not be written: %1").arg(sink->errorString());
            reply->abort();
            return;
        }
        transfer.Body += block;
        transfer.Received += block.size();
        IdHTTPWork(transfer.Received);
    });
}

void TUpdateForm::AwaitTransfer(QNetworkReply* reply, const TTransfer& transfer)
{
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    IdHTTPStatus(QStringLiteral("Disconnecting."));
    IdHTTPStatus(QStringLiteral("Disconnected."));
    if (transfer.Begun)
        IdHTTPWorkEnd();
}

// Throws for whatever failed: a refused redirect or a write, a cancel, the server's answer, the network, or
// a body shorter than announced.
void TUpdateForm::CheckTransfer(const QUrl& url, const QNetworkReply& reply, const TTransfer& transfer)
{
    if (!transfer.Failure.isEmpty())
        throw EUpdateFailure{transfer.Failure};
    if (transfer.Cancelled)
        throw EUpdateFailure{reply.errorString()};
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        throw EUpdateFailure{HttpStatusText(reply)};
    if (reply.error() != QNetworkReply::NoError)
        throw EUpdateFailure{reply.errorString()};
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != transfer.Received)
        throw EUpdateFailure{QStringLiteral("The transfer of %1 ended after %2 of %3 bytes.")
                                 .arg(url.toString())
                                 .arg(transfer.Received)
                                 .arg(length.toLongLong())};
}

void TUpdateForm::DownloadSetup()
{
    const QString setupPath = GetSetupFilePath();
    // The installer takes its name only when it is complete and its signature holds: until then it is a
    // temporary file beside it, removed whatever ends the download early.
    QSaveFile setupFile(setupPath);
    if (!setupFile.open(QIODevice::WriteOnly))
        throw EUpdateFailure{
            QStringLiteral("The file %1 could not be created: %2").arg(setupPath, setupFile.errorString())};
    FIsDownloading = true;

    const QUrl setupUrl = Endpoint(SetupServerPath);
    QUrl signatureUrl = setupUrl;
    signatureUrl.setPath(setupUrl.path() + QStringLiteral(".sig"));
    QByteArray signature;
    try {
        signature = HttpGet(signatureUrl);
    } catch (const EUpdateFailure& failure) {
        throw EUpdateFailure{QStringLiteral("The installer's signature could not be fetched: %1").arg(failure.Message)};
    }
    if (signature.size() != TSignature::Ed25519SignatureSize)
        throw EUpdateFailure{QStringLiteral("The installer's signature is malformed (%1 bytes, not %2).")
                                 .arg(signature.size())
                                 .arg(TSignature::Ed25519SignatureSize)};

    // The body is kept as well as written: Ed25519 checks the message in one piece.
    const QByteArray setup = HttpGet(setupUrl, &setupFile);
    if (FCancelOperation)
        return;
    if (!TSignature::VerifyEd25519(setup, signature, FReleaseKey))
        throw EUpdateFailure{QStringLiteral("The installer's signature does not match the release key; the "
                                            "download was discarded.")};
    if (!setupFile.commit())
        throw EUpdateFailure{
            QStringLiteral("The file %1 could not be written: %2").arg(setupPath, setupFile.errorString())};
}
