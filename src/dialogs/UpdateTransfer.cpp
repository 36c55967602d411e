// The update dialog's requests: the transport, one GET with its events and its bounds, the announcement, and
// the installer's download.
#include "dialogs/UpdateForm.h"

#include "dialogs/I18nModule.h"
#include "dialogs/UpdateAnnouncement.h"
#include "dialogs/UpdateTexts.h"
#include "helpers/Signature.h"
#include "helpers/StrUtils.h"
#include "helpers/TaskBarProgress.h"
#include "shell/Translator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// A date in a message: the active culture's numeric date with the whole year ("13.12.2017", "12/13/2017");
// the built-in texts keep the year-month-day form.
QString ShownDate(const QDate& date)
{
    const TLocalizer* localizer = I18nModule ? I18nModule->Localizer : nullptr;
    if (!localizer || !localizer->HasCulture())
        return date.toString(Qt::ISODate);
    const QLocale culture = localizer->Culture();
    QString format = culture.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return culture.toString(date, format);
}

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

int HttpStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A detached signature lies beside its file.
QUrl SignatureUrl(const QUrl& url)
{
    QUrl signature = url;
    signature.setPath(url.path() + QStringLiteral(".sig"));
    return signature;
}

// The installer while it arrives: a hidden temporary file beside its final name. Unbuffered, so that a short
// write (a full disk, a size limit) shows in the count each write returns; read and write, so that it can be
// read back from the disk before it takes its name. Removed whatever ends the download early.
class TSetupFile : public QTemporaryFile
{
public:
    explicit TSetupFile(const QString& finalPath)
        : QTemporaryFile(
              QFileInfo(finalPath).dir().filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(finalPath).fileName()))),
          FFinalPath(finalPath)
    {
    }

    bool Open() { return QTemporaryFile::open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    // Gives the file its final name, replacing a file of that name in one step; false with the reason.
    bool Place(QString& reason)
    {
        // On the disk before it has the name: after a crash the name holds the old file or the whole new one.
        if (::fsync(handle()) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        setPermissions(ReadOwner | WriteOwner | ReadUser | WriteUser | ReadGroup | ReadOther);
        // QTemporaryFile::rename will not replace an existing file.
        if (std::rename(QFile::encodeName(fileName()).constData(), QFile::encodeName(FFinalPath).constData()) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        setAutoRemove(false);
        close();
        return true;
    }

private:
    QString FFinalPath;
};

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
        throw EUpdateFailure{Text(UpdateText::CertificateUnreadable, {}, {extraCa})};
    FSslConfiguration.setCaCertificates(QSslConfiguration::systemCaCertificates() + certificates);
}

// What the handlers of one request gather while it runs.
struct TUpdateForm::TTransfer
{
    QString Failure;
    bool Cancelled = false;
    bool Begun = false;
    // Body bytes of the answer that counts (200), and of answers that do not (redirects, refused statuses).
    qint64 Received = 0;
    qint64 Discarded = 0;
    QByteArray Body;
    QTimer Deadline;
};

QNetworkRequest TUpdateForm::SecureRequest(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw EUpdateFailure{Text(UpdateText::NotHttps, {}, {url.toString()})};

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", UserAgent);
    request.setSslConfiguration(FSslConfiguration);
    // Each redirect is looked at before it is followed: a plain-HTTP one is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(StallTimeoutMs);
    return request;
}

QString TUpdateForm::Text(const QString& code, const QList<qint64>& numbers, const QStringList& texts) const
{
    return TStrUtils::FillPlaces(Translator->GetText(code), numbers, texts);
}

QByteArray TUpdateForm::HttpGet(const QUrl& url, const TGet& get)
{
    const QNetworkRequest request = SecureRequest(url);
    IdHTTPStatus(Text(UpdateText::Resolving, {}, {url.host()}));
    QNetworkReply* reply = IdHTTP->get(request);
    FReplyInFlight = reply;
    // The handlers see this function's transfer: none may run once it has returned.
    const auto release = qScopeGuard([this, reply] {
        FReplyInFlight.clear();
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    });

    TTransfer transfer;
    WatchTransfer(reply, get, transfer);
    AwaitTransfer(reply, transfer);
    transfer.Deadline.stop();
    // Cancel and the close box abort the request themselves.
    if (FCancelOperation && reply->error() == QNetworkReply::OperationCanceledError)
        transfer.Cancelled = true;
    CheckTransfer(url, *reply, transfer);
    return transfer.Body;
}

void TUpdateForm::WatchTransfer(QNetworkReply* reply, const TGet& get, TTransfer& transfer)
{
    const auto isRedirect = [reply] {
        const int status = HttpStatus(*reply);
        return status >= 300 && status < 400;
    };
    // Ends the request at once with the failure's message; the first failure is the one reported.
    const auto fail = [reply, &transfer](const QString& message) {
        if (transfer.Failure.isEmpty())
            transfer.Failure = message;
        reply->abort();
    };
    const QString where = reply->url().toString();
    const auto tooLarge = [this, where](qint64 cap) { return Text(UpdateText::AnswerTooLarge, {cap}, {where}); };

    connect(&transfer.Deadline, &QTimer::timeout, reply, [this, fail, where, &get] {
        fail(Text(UpdateText::TransferTooLong, {}, {where, QString::number(get.DeadlineMs / 1000.0)}));
    });
    transfer.Deadline.setSingleShot(true);
    transfer.Deadline.start(get.DeadlineMs);

    connect(reply, &QNetworkReply::socketStartedConnecting, this,
            [this, reply] { IdHTTPStatus(Text(UpdateText::Connecting, {}, {reply->url().host()})); });
    // Connected once the encrypted channel stands; the client announces nothing earlier.
    connect(reply, &QNetworkReply::encrypted, this, [this] { IdHTTPStatus(Text(UpdateText::Connected, {})); });
    connect(reply, &QNetworkReply::redirected, this, [this, reply, fail](const QUrl& target) {
        if (target.scheme() == QLatin1String("https")) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        fail(Text(UpdateText::RedirectNotHttps, {}, {target.toString()}));
    });
    // Work begins with the headers of the answer that carries the body; one that announces more than may
    // come ends here, before its body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, isRedirect, fail, tooLarge, &get, &transfer] {
        if (transfer.Begun || isRedirect())
            return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const qint64 cap = get.MaxAnnounced >= 0 ? get.MaxAnnounced : get.MaxBytes;
        if (announced > cap) {
            fail(tooLarge(cap));
            return;
        }
        transfer.Begun = true;
        IdHTTPWorkBegin(announced);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, fail, tooLarge, &get, &transfer] {
        if (FCancelOperation) {
            transfer.Cancelled = true;
            reply->abort();
            return;
        }
        const QByteArray block = reply->readAll();
        // Only the body of a 200 answer is taken; what else comes is counted against the same cap and dropped.
        if (HttpStatus(*reply) != 200) {
            transfer.Discarded += block.size();
            if (transfer.Discarded > get.MaxBytes)
                fail(tooLarge(get.MaxBytes));
            return;
        }
        if (transfer.Received + block.size() > get.MaxBytes) {
            fail(tooLarge(get.MaxBytes));
            return;
        }
        if (get.Sink) {
            const qint64 written = get.Sink->write(block);
            if (written != block.size()) {
                const auto* file = qobject_cast<QFileDevice*>(get.Sink);
                const QString reason =
                    written < 0 ? get.Sink->errorString()
                                : QStringLiteral("%1 of %2 bytes were written").arg(written).arg(block.size());
                fail(Text(UpdateText::FileNotWritten, {}, {file ? file->fileName() : QString(), reason}));
                return;
            }
        } else {
            transfer.Body += block;
        }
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

    IdHTTPStatus(Text(UpdateText::Disconnecting, {}));
    IdHTTPStatus(Text(UpdateText::Disconnected, {}));
    if (transfer.Begun)
        IdHTTPWorkEnd();
}

// Throws for whatever failed: a refused redirect, size or write, the deadline, a cancel, the server's answer
// (anything but 200 carries no body that is taken), the network, or a body shorter than announced.
void TUpdateForm::CheckTransfer(const QUrl& url, const QNetworkReply& reply, const TTransfer& transfer) const
{
    if (!transfer.Failure.isEmpty())
        throw EUpdateFailure{transfer.Failure};
    if (transfer.Cancelled)
        throw EUpdateFailure{reply.errorString()};
    const int status = HttpStatus(reply);
    if (status >= 400)
        throw EUpdateFailure{HttpStatusText(reply)};
    if (reply.error() != QNetworkReply::NoError)
        throw EUpdateFailure{reply.errorString()};
    if (status != 200)
        throw EUpdateFailure{HttpStatusText(reply)};
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != transfer.Received)
        throw EUpdateFailure{
            Text(UpdateText::TransferEndedShort, {transfer.Received, length.toLongLong()}, {url.toString()})};
}

// What the release key vouches for: the installer's size and SHA-256.
struct TUpdateForm::TAnnouncedSetup
{
    qint64 Size = 0;
    QByteArray Sha256;
};

TUpdateForm::TAnnouncedSetup TUpdateForm::GetAnnouncedSetup(const QDate& published)
{
    const auto fetch = [this](const QUrl& url, qint64 maxBytes, const QString& failureText) {
        try {
            return HttpGet(url, {maxBytes, FSmallFileDeadlineMs});
        } catch (const EUpdateFailure& failure) {
            // A cancel is reported in the client's words, as for every request.
            if (FCancelOperation)
                throw;
            throw EUpdateFailure{Text(failureText, {}, {failure.Message})};
        }
    };
    const QUrl url = Endpoint(AnnouncementPath);
    const QByteArray text = fetch(url, TUpdateAnnouncement::MaxAnnouncementSize, UpdateText::AnnouncementUnavailable);
    const QByteArray signature =
        fetch(SignatureUrl(url), TSignature::Ed25519SignatureSize, UpdateText::AnnouncementSignatureUnavailable);
    // Nothing of the text is read before the release key is known to have signed it.
    if (!TSignature::VerifyEd25519(text, signature, FReleaseKey))
        throw EUpdateFailure{Text(UpdateText::AnnouncementNotSigned, {})};

    const TUpdateAnnouncement::TAnnouncement announcement = TUpdateAnnouncement::ReadAnnouncement(text);
    if (!announcement.Refusal.isEmpty())
        throw EUpdateFailure{Text(UpdateText::AnnouncementUnreadable, {}, {announcement.Refusal})};
    const QString announced = ShownDate(announcement.ReleaseDate);
    // An old announcement, signed for its day, must not bring an old installer back.
    if (announcement.ReleaseDate <= GetCurrentReleaseDate())
        throw EUpdateFailure{
            Text(UpdateText::AnnouncementNotNewer, {}, {announced, ShownDate(GetCurrentReleaseDate())})};
    if (announcement.ReleaseDate != published)
        throw EUpdateFailure{Text(UpdateText::AnnouncementOtherDate, {}, {announced, ShownDate(published)})};
    if (announcement.Installer != SetupFileName)
        throw EUpdateFailure{Text(UpdateText::AnnouncementOtherInstaller, {}, {announcement.Installer})};
    return {announcement.InstallerSize, announcement.InstallerSha256};
}

void TUpdateForm::DownloadSetup(const QDate& published)
{
    const QString setupPath = GetSetupFilePath();
    TSetupFile setupFile(setupPath);
    if (!setupFile.Open())
        throw EUpdateFailure{Text(UpdateText::FileNotCreated, {}, {setupPath, setupFile.errorString()})};
    FIsDownloading = true;

    // No byte of the installer is asked for before the release key has vouched for it.
    const TAnnouncedSetup announced = GetAnnouncedSetup(published);

    const QUrl setupUrl = Endpoint(SetupServerPath);
    QByteArray signature;
    try {
        signature = HttpGet(SignatureUrl(setupUrl), {TSignature::Ed25519SignatureSize, FSmallFileDeadlineMs});
    } catch (const EUpdateFailure& failure) {
        if (FCancelOperation)
            throw;
        throw EUpdateFailure{Text(UpdateText::SetupSignatureUnavailable, {}, {failure.Message})};
    }
    if (signature.size() != TSignature::Ed25519SignatureSize)
        throw EUpdateFailure{
            Text(UpdateText::SetupSignatureMalformed, {signature.size(), TSignature::Ed25519SignatureSize})};

    // The body goes to the file alone, never more of it than announced. A Content-Length up to the cap is
    // let through, so that a transfer that ends short is reported as such.
    HttpGet(setupUrl, {announced.Size, FInstallerDeadlineMs, &setupFile, TUpdateAnnouncement::MaxInstallerSize});
    if (FCancelOperation)
        return;

    // What is checked is what the disk holds, read back, not what was meant to be written.
    const qint64 size = setupFile.size();
    if (size != announced.Size)
        throw EUpdateFailure{Text(UpdateText::SetupSizeDiffers, {size, announced.Size})};
    uchar* mapped = setupFile.map(0, size);
    if (!mapped)
        throw EUpdateFailure{Text(UpdateText::FileNotReadBack, {}, {setupFile.fileName(), setupFile.errorString()})};
    {
        const auto unmap = qScopeGuard([&setupFile, mapped] { setupFile.unmap(mapped); });
        const QByteArray onDisk = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
        if (QCryptographicHash::hash(onDisk, QCryptographicHash::Sha256) != announced.Sha256)
            throw EUpdateFailure{Text(UpdateText::SetupHashDiffers, {})};
        // Ed25519 checks the message in one piece: the mapped file is that piece, without a copy in memory.
        if (!TSignature::VerifyEd25519(onDisk, signature, FReleaseKey))
            throw EUpdateFailure{Text(UpdateText::SetupSignatureDiffers, {})};
    }

    QString reason;
    if (!setupFile.Place(reason))
        throw EUpdateFailure{Text(UpdateText::FileNotWritten, {}, {setupPath, reason})};
}
