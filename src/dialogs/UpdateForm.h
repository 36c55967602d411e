#pragma once

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class TUpdateForm;
}
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class TTaskBarProgressBar;
class TTaskbarService;
class TTranslator;

// The update dialog: asks the update server for the date of the newest release and, when it is later
// than this program's, downloads the signed installer onto the desktop and offers to start it. Modal,
// made for one operation: it closes when the operation ends, whatever the outcome.
//
// Only HTTPS is spoken, with the system's certificate checks (FENNICK_UPDATE_CA may add one trusted CA
// certificate file; FENNICK_UPDATE_URL may name another base address). The installer is written to a
// temporary file beside its final name and takes that name only once complete and its Ed25519
// signature (the installer's address + ".sig") has been checked against the built-in release key;
// otherwise no file of either name is left.
//
// The requests run asynchronously on the UI thread; the operation waits for each in a local event
// loop, so the window repaints and Cancel and the close box react. A cancel takes effect at the next
// block of received data.
class TUpdateForm : public QDialog
{
    Q_OBJECT

public:
    // taskbar: the service for the progress on the owner's taskbar button; nullptr asks the platform.
    explicit TUpdateForm(QWidget* owner, std::shared_ptr<TTaskbarService> taskbar = nullptr);
    ~TUpdateForm() override;

    // The installer on the server and on the desktop.
    static const QString VersionTextPath;
    static const QString SetupServerPath;
    static const QString SetupFileName;
    // The public half of the release signing key, 32 raw bytes.
    static QByteArray ReleasePublicKey();

    // The address of the update server: FENNICK_UPDATE_URL when set, else the product's web address.
    static QUrl UpdateBaseUrl();

    // The installer's place: the user's desktop folder and SetupFileName.
    static QString GetSetupFilePath();

    void GoButtonClick();
    void CancelButtonClick();

    // Test seams. The key the installer's signature is checked against (tests sign with their own); what
    // ends the program after the installer was started (by default the application's event loop ends,
    // without the frame window's close handler).
    void SetReleaseKey(const QByteArray& publicKey) { FReleaseKey = publicKey; }
    std::function<void()> RequestApplicationEnd;

    TTranslator* Translator = nullptr;

public Q_SLOTS:
    void done(int result) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What ends an operation with the error box: the failure's own message.
    struct EUpdateFailure
    {
        QString Message;
    };

    // Client states and work events of one request.
    void IdHTTPStatus(const QString& statusText);
    void IdHTTPWorkBegin(qint64 expected);
    void IdHTTPWork(qint64 received);
    void IdHTTPWorkEnd();

    QDate GetCurrentReleaseDate() const;
    // The date of the version text, or a null date when it names none; throws on a failure.
    QDate GetPublishedReleaseDate();
    // Downloads, checks and places the installer; throws on a failure. Returns quietly after a cancel
    // that came when no more data did.
    void DownloadSetup();
    // One GET to its end: returns the body, written to sink as well as it arrives. Throws on every failure.
    QByteArray HttpGet(const QUrl& url, QIODevice* sink = nullptr);
    // HttpGet's stages: the request, the handlers that follow the reply and gather into a TTransfer, the wait
    // for its end, and the verdict.
    struct TTransfer;
    QNetworkRequest SecureRequest(const QUrl& url) const;
    void WatchTransfer(QNetworkReply* reply, QIODevice* sink, TTransfer& transfer);
    void AwaitTransfer(QNetworkReply* reply, const TTransfer& transfer);
    static void CheckTransfer(const QUrl& url, const QNetworkReply& reply, const TTransfer& transfer);
    QUrl Endpoint(const QString& path) const;
    void PrepareTransport();
    void ShowProgressText(const QString& text);

    std::unique_ptr<Ui::TUpdateForm> FUi;
    QNetworkAccessManager* IdHTTP = nullptr;
    std::shared_ptr<TTaskbarService> FTaskbarService;
    std::unique_ptr<TTaskBarProgressBar> FTaskbarProgress;
    QSslConfiguration FSslConfiguration;
    QByteArray FReleaseKey;
    bool FIsDownloading = false;
    bool FCancelOperation = false;
    bool FOperationRunning = false;
};
