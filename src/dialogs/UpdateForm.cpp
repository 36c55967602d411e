#include "dialogs/UpdateForm.h"

#include "ProgramVersion.h"
#include "dialogs/Dialogs.h"
#include "dialogs/UpdateAnnouncement.h"
#include "dialogs/UpdateTexts.h"
#include "helpers/StrUtils.h"
#include "helpers/SysUtils.h"
#include "helpers/TaskBarProgress.h"
#include "helpers/VclUtils.h"
#include "shell/Translator.h"
#include "ui_UpdateForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

const QString TUpdateForm::VersionTextPath = QStringLiteral("/Wexlo/Sites/Main/Views/Data/Fennick/Version.txt");
const QString TUpdateForm::AnnouncementPath = QStringLiteral("/Wexlo/Sites/Main/Views/Data/Fennick/Announcement.txt");
const QString TUpdateForm::SetupServerPath = QStringLiteral("/Wexlo/Sites/Main/Views/Files/fennick_amd64.deb");
const QString TUpdateForm::SetupFileName = QStringLiteral("fennick_amd64.deb");

QByteArray TUpdateForm::ReleasePublicKey()
{
    // The release signing key's public half. The private half never enters the repository: it signs the
    // installer and the announcement on the release machine (scripts/sign-installer.sh), and each ".sig"
    // file is published beside its file.
    static const unsigned char key[] = {0xb0, 0x71, 0x3e, 0x6f, 0x86, 0xb9, 0x1f, 0x66, 0x7d, 0xc9, 0x4d,
                                        0x81, 0x36, 0xbf, 0xa2, 0x8e, 0x96, 0x90, 0xe6, 0xfd, 0x50, 0x35,
                                        0x8a, 0x95, 0x02, 0xa1, 0x06, 0xcd, 0x8b, 0xd5, 0x5c, 0xd6};
    return QByteArray(reinterpret_cast<const char*>(key), sizeof key);
}

QUrl TUpdateForm::UpdateBaseUrl()
{
    const QString mirror = qEnvironmentVariable("FENNICK_UPDATE_URL");
    return QUrl(mirror.isEmpty() ? ProgramVersion::WebAddress : mirror);
}

QString TUpdateForm::GetSetupFilePath()
{
    return TSysUtils::GetUserDesktopDirPath() + SetupFileName;
}

TUpdateForm::TUpdateForm(QWidget* owner, std::shared_ptr<TTaskbarService> taskbar)
    : QDialog(owner), FUi(std::make_unique<Ui::TUpdateForm>()), FTaskbarService(std::move(taskbar)),
      FReleaseKey(ReleasePublicKey())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("UpdateForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(TVclUtils::FormFont());
    FUi->UpdateInfoLabel->setFont(TVclUtils::FormFont(true));
    FUi->GoButton->setIcon(QIcon(QStringLiteral(":/icons/update.svg")));
    FUi->CancelButton->setIcon(QIcon(QStringLiteral(":/icons/editor-close.svg")));
    // The progress keeps its place while hidden, so the buttons do not move when it shows.
    for (QWidget* widget : {static_cast<QWidget*>(FUi->ProgressLabel), static_cast<QWidget*>(FUi->ProgressBar)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
        widget->hide();
    }

    IdHTTP = new QNetworkAccessManager(this);
    IdHTTP->setObjectName(QStringLiteral("IdHTTP"));
    IdHTTP->setProxy(QNetworkProxy::NoProxy);
    // Cookies are kept in the manager's own jar for the second request.

    connect(FUi->GoButton, &QPushButton::clicked, this, &TUpdateForm::GoButtonClick);
    connect(FUi->CancelButton, &QPushButton::clicked, this, &TUpdateForm::CancelButtonClick);

    Translator =
        new TTranslator(this, QStringLiteral("UpdateForm"),
                        {QStringLiteral(".Caption"), QStringLiteral("UpdateInfoLabel.Caption"),
                         QStringLiteral("UpdateNoteStaticText.Caption"), QStringLiteral("ProgressLabel.Caption"),
                         QStringLiteral("GoButton.Caption"), QStringLiteral("GoButton.Hint"),
                         QStringLiteral("CancelButton.Caption"), QStringLiteral("CancelButton.Hint")},
                        UpdateText::All());

    RequestApplicationEnd = [] { QCoreApplication::exit(0); };

    FormCreate(owner);
}

void TUpdateForm::FormCreate(QWidget* owner)
{
    FIsDownloading = false;
    FCancelOperation = false;
    const quintptr handle = owner ? static_cast<quintptr>(owner->window()->winId()) : 0;
    FTaskbarProgress = std::make_unique<TTaskBarProgressBar>(handle, FTaskbarService);
    FTaskbarProgress->SetStyle(tbpsNormal);

    FUi->GoButton->setFocus();
}

TUpdateForm::~TUpdateForm() = default;

QDate TUpdateForm::GetCurrentReleaseDate() const
{
    return ProgramVersion::ReleaseDate;
}

QDate TUpdateForm::GetPublishedReleaseDate()
{
    const TUpdateAnnouncement::TVersionText published = TUpdateAnnouncement::ReadVersionText(
        HttpGet(Endpoint(VersionTextPath), {TUpdateAnnouncement::MaxVersionTextSize, FSmallFileDeadlineMs}));
    if (!published.Failure.isEmpty())
        throw EUpdateFailure{published.Failure};
    return published.ReleaseDate;
}

void TUpdateForm::GoButtonClick()
{
    if (FOperationRunning)
        return;
    FIsDownloading = false;
    FCancelOperation = false;
    FOperationRunning = true;
    FUi->GoButton->setEnabled(false);
    FUi->ProgressBar->show();
    if (FTaskbarProgress)
        FTaskbarProgress->SetVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FUi->ProgressLabel->show();

    // The Update button's own result; the operation makes it OK only when the newest version is in use.
    int result = QDialog::Rejected;
    try {
        PrepareTransport();
        const QDate current = GetCurrentReleaseDate();
        const QDate published = GetPublishedReleaseDate();
        if (published.isValid() && published > current) {
            if (!TDialogs::Confirm(Translator->GetText(UpdateText::NewerAvailable), TDefaultButton::Yes)) {
                TDialogs::ShowMessage(Translator->GetText(UpdateText::UpdateLater));
            } else {
                DownloadSetup(published);
                if (!FCancelOperation && QFile::exists(GetSetupFilePath())) {
                    if (TDialogs::Confirm(Translator->GetText(UpdateText::RunDownloaded), TDefaultButton::Yes)) {
                        if (TSysUtils::ShellOpen(GetSetupFilePath()))
                            RequestApplicationEnd();
                        else
                            TDialogs::ShowError(Translator->GetText(UpdateText::SetupNotFound));
                    } else {
                        TDialogs::ShowMessage(Translator->GetText(UpdateText::RunLater));
                    }
                }
            }
        } else {
            TDialogs::ShowMessage(Translator->GetText(UpdateText::NewestInUse));
            result = QDialog::Accepted;
        }
    } catch (const EUpdateFailure& failure) {
        QString text = Translator->GetText(UpdateText::Error);
        // A translation that lost its place still names the failure.
        if (!text.contains(QLatin1String("%s")))
            text += QStringLiteral(" %s");
        TDialogs::ShowError(TStrUtils::FillPlaces(text, {}, {failure.Message}));
    }

    FUi->GoButton->setEnabled(true);
    FUi->CancelButton->setEnabled(true);
    QApplication::restoreOverrideCursor();
    FUi->ProgressBar->hide();
    if (FTaskbarProgress)
        FTaskbarProgress->SetVisible(false);
    FUi->ProgressLabel->hide();
    FOperationRunning = false;
    done(result);
}

void TUpdateForm::CancelButtonClick()
{
    FIsDownloading = false;
    FCancelOperation = true;
    // A server that stalls must not keep the user waiting: the request ends now, and the operation with it.
    if (FReplyInFlight)
        FReplyInFlight->abort();
    // The dialog closes now when no operation runs, otherwise when the operation has ended.
    if (!FOperationRunning)
        done(QDialog::Rejected);
}

void TUpdateForm::reject()
{
    // Esc answers the Cancel button.
    CancelButtonClick();
}

void TUpdateForm::closeEvent(QCloseEvent* event)
{
    // Closing is allowed, but an operation under way ends first and then closes the dialog.
    FCancelOperation = true;
    if (FReplyInFlight)
        FReplyInFlight->abort();
    if (FOperationRunning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TUpdateForm::done(int result)
{
    if (FOperationRunning)
        return;
    QDialog::done(result);
    // Closed: the taskbar button carries no progress of this dialog any more.
    FTaskbarProgress.reset();
}

void TUpdateForm::ShowProgressText(const QString& text)
{
    // A text too long for the label ends in an ellipsis.
    QLabel* label = FUi->ProgressLabel;
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void TUpdateForm::IdHTTPStatus(const QString& statusText)
{
    ShowProgressText(FIsDownloading ? Translator->GetText(UpdateText::Downloading) : statusText);
}

void TUpdateForm::IdHTTPWorkBegin(qint64 expected)
{
    FUi->ProgressBar->show();
    FUi->ProgressLabel->show();
    // The low 32 bits of the count, as the bar and the taskbar take them; an unknown size leaves the bar still.
    const auto maximum = static_cast<qint32>(static_cast<quint32>(qMax<qint64>(expected, 0)));
    FUi->ProgressBar->setRange(0, qMax(maximum, 1));
    FUi->ProgressBar->setValue(0);
    if (FTaskbarProgress)
        FTaskbarProgress->SetMax(maximum);
}

void TUpdateForm::IdHTTPWork(qint64 received)
{
    const auto position = static_cast<qint32>(static_cast<quint32>(received));
    FUi->ProgressBar->setValue(position);
    if (FTaskbarProgress)
        FTaskbarProgress->SetProgress(position);
}

void TUpdateForm::IdHTTPWorkEnd()
{
    FUi->ProgressBar->hide();
    FUi->ProgressLabel->hide();
}
