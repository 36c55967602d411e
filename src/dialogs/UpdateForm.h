#pragma once

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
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
// certificate file; FENNICK_UPDATE_URL may name another base address). Neither the server nor a mirror is
// trusted with what it serves: before the installer is asked for, the release announcement beside the
// version text must carry a valid signature of the built-in release key and name the version text's date,
// a release newer than this program, and the installer's size and SHA-256. The installer is written
// unbuffered to a temporary file beside its final name; once complete it is read back from the disk and
// takes that name only if its size and hash are the announced ones and its own Ed25519 signature (the
// installer's address + ".sig") holds; otherwise no file of either name is left.
//
// Every answer has a cap (TUpdateAnnouncement) and is dropped as soon as it announces or brings more; every
// request has a deadline besides the stall timer. The requests run asynchronously on the UI thread; the
// operation waits for each in a local event loop, so the window repaints, and Cancel and the close box
// abort the request in flight at once.
class TUpdateForm : public QDialog
{
    Q_OBJECT

public:
    // taskbar: the service for the progress on the owner's taskbar button; nullptr asks the platform.
    explicit TUpdateForm(QWidget* owner, std::shared_ptr<TTaskbarService> taskbar = nullptr);
    ~TUpdateForm() override;

    // The files on the server (the installer's signature is its path + ".sig", the announcement's likewise),
    // and the installer's name on the desktop.
    static const QString VersionTextPath;
    static const QString AnnouncementPath;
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

    // How long one request may take in all: the small files, and the installer.
    static constexpr int SmallFileDeadlineMs = 60 * 1000;
    static constexpr int InstallerDeadlineMs = 30 * 60 * 1000;

    // Test seams. The key the signatures are checked against (tests sign with their own); the deadlines of
    // the requests; what ends the program after the installer was started (by default the application's
    // event loop ends, without the frame window's close handler).
    void SetReleaseKey(const QByteArray& publicKey) { FReleaseKey = publicKey; }
    void SetDeadlines(int smallFileMs, int installerMs)
    {
        FSmallFileDeadlineMs = smallFileMs;
        FInstallerDeadlineMs = installerMs;
    }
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
    // Fetches the announcement and its signature and checks both against the published date; throws when
    // they do not allow the download.
    struct TAnnouncedSetup;
    TAnnouncedSetup GetAnnouncedSetup(const QDate& published);
    // Downloads, checks and places the installer of the release published on that date; throws on a
    // failure, a cancel included (it aborts the request in flight).
    void DownloadSetup(const QDate& published);

    // What one GET may bring: its body at most MaxBytes (Content-Length above MaxAnnounced, which is
    // MaxBytes unless given, ends it at once) and all within DeadlineMs; a sink takes the body instead of
    // the returned bytes.
    struct TGet
    {
        qint64 MaxBytes = 0;
        int DeadlineMs = 0;
        QIODevice* Sink = nullptr;
        qint64 MaxAnnounced = -1;
    };
    // One GET to its end: returns the body, unless it went to the sink. Throws on every failure.
    QByteArray HttpGet(const QUrl& url, const TGet& get);
    // HttpGet's stages: the request, the handlers that follow the reply and gather into a TTransfer, the wait
    // for its end, and the verdict.
    struct TTransfer;
    QNetworkRequest SecureRequest(const QUrl& url) const;
    void WatchTransfer(QNetworkReply* reply, const TGet& get, TTransfer& transfer);
    void AwaitTransfer(QNetworkReply* reply, const TTransfer& transfer);
    void CheckTransfer(const QUrl& url, const QNetworkReply& reply, const TTransfer& transfer) const;
    QUrl Endpoint(const QString& path) const;
    // A code text through the translator, its places filled.
    QString Text(const QString& code, const QList<qint64>& numbers, const QStringList& texts = {}) const;
    void PrepareTransport();
    // Once the controls and the translator exist: no operation under way, the taskbar progress for the owner's
    // window, the focus on Go.
    void FormCreate(QWidget* owner);
    void ShowProgressText(const QString& text);

    std::unique_ptr<Ui::TUpdateForm> FUi;
    QNetworkAccessManager* IdHTTP = nullptr;
    std::shared_ptr<TTaskbarService> FTaskbarService;
    std::unique_ptr<TTaskBarProgressBar> FTaskbarProgress;
    QSslConfiguration FSslConfiguration;
    QByteArray FReleaseKey;
    int FSmallFileDeadlineMs = SmallFileDeadlineMs;
    int FInstallerDeadlineMs = InstallerDeadlineMs;
    // The request in flight, which Cancel and the close box abort.
    QPointer<QNetworkReply> FReplyInFlight;
    bool FIsDownloading = false;
    bool FCancelOperation = false;
    bool FOperationRunning = false;
};
