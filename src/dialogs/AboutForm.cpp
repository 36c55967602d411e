/*
 * Builds the about box, with black text on white and fonts by name with fallbacks. It fills the
 * contact texts from TProgramWeb, and the version and date for the active culture, which it fills
 * again on a language change. An event filter on the two link labels turns a left-button release
 * inside a label into opening the web page or the mail client. The box closes afterwards, and any
 * failure is shown through TDialogs::ShowError in a translated text.
 */
#include "dialogs/AboutForm.h"

#include "ProgramVersion.h"
#include "dialogs/Dialogs.h"
#include "dialogs/ProgramWeb.h"
#include "helpers/StrUtils.h"
#include "helpers/SysUtils.h"
#include "helpers/VclUtils.h"
#include "shell/Translator.h"
#include "ui_AboutForm.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>

namespace AboutText {
// Each text is both the catalog key and the built-in text. They are handed to the translator in
// FormCreate, and %s is filled by TStrUtils::FillPlaces.
const QString Version = QStringLiteral("版本 %s");
const QString Error = QStringLiteral("抱歉, 发生错误: \"%s\"");
const QString AddressNotOpened = QStringLiteral("无法打开地址 %s.");
} // namespace AboutText

namespace {

// Only the text colour changes; the rest of the given palette is kept.
QPalette TextPalette(const QPalette& base, const QColor& colour)
{
    QPalette palette = base;
    palette.setColor(QPalette::WindowText, colour);
    return palette;
}

} // namespace

QFont TAboutForm::NamedFont(const QString& family, int pixelSize)
{
    // The size is set in pixels on the chosen face and on the fallback alike.
    QFont font =
        QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    return font;
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner), FUi(std::make_unique<Ui::TAboutForm>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // The box reads left to right whatever the culture.
    setLayoutDirection(Qt::LeftToRight);
    // Without auto-fill the white Window colour set below would not be painted as the background.
    setAutoFillBackground(true);
    QPalette white = TextPalette(palette(), Qt::black);
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    setFont(NamedFont(QStringLiteral("Tahoma"), 11));
    FUi->ProgramNameLabel->setFont(NamedFont(QStringLiteral("Verdana"), 27));
    FUi->CopyrightLabel->setFont(NamedFont(QStringLiteral("Verdana"), 11));
    for (QLabel* label : {FUi->VersionLabel, FUi->ReleaseDateLabel, FUi->WebsiteLabel, FUi->EmailLabel})
        label->setFont(NamedFont(QStringLiteral("Tahoma"), 12));
    // Version and date are drawn in grey, the two links in blue with a hand cursor.
    for (QLabel* label : {FUi->VersionLabel, FUi->ReleaseDateLabel})
        label->setPalette(TextPalette(label->palette(), Qt::gray));
    for (QLabel* label : {FUi->WebsiteLabel, FUi->EmailLabel}) {
        label->setPalette(TextPalette(label->palette(), Qt::blue));
        label->setCursor(Qt::PointingHandCursor);
        // The links' mouse events pass through eventFilter below, which turns a release into a
        // click.
        label->installEventFilter(this);
    }

    // FormCreate needs the controls that setupUi has just built.
    FormCreate();
    // F1 opens the help only when the localization module exists; otherwise TDialogs::OpenHelp
    // does nothing.
    connect(this, &TAboutForm::HelpRequested, this, [] { TDialogs::OpenHelp(); });
}

void TAboutForm::FormCreate()
{
    FUi->EmailLabel->setText(TProgramWeb::ProgramEmail());
    FUi->CopyrightLabel->setText(TProgramWeb::ProgramLegalNotice());
    FUi->WebsiteLabel->setText(TProgramWeb::ProgramWebsiteText());
    // Kept in Translator: ShowCultureTexts and the error texts read their translations through it.
    Translator = new TTranslator(
        this, QStringLiteral("AboutForm"),
        {QStringLiteral(".Caption"), QStringLiteral("WebsiteLabel.Hint"), QStringLiteral("EmailLabel.Hint")},
        {AboutText::Version, AboutText::Error, AboutText::AddressNotOpened});
    // The first filling; changeEvent repeats it on each language change.
    ShowCultureTexts();
}

TAboutForm::~TAboutForm() = default;

QLabel* TAboutForm::ProgramNameLabel() const
{
    return FUi->ProgramNameLabel;
}

QLabel* TAboutForm::VersionLabel() const
{
    return FUi->VersionLabel;
}

QLabel* TAboutForm::ReleaseDateLabel() const
{
    return FUi->ReleaseDateLabel;
}

QLabel* TAboutForm::WebsiteLabel() const
{
    return FUi->WebsiteLabel;
}

QLabel* TAboutForm::EmailLabel() const
{
    return FUi->EmailLabel;
}

QLabel* TAboutForm::CopyrightLabel() const
{
    return FUi->CopyrightLabel;
}

void TAboutForm::ShowCultureTexts()
{
    // The version number is put in place of %s in the translated version text.
    FUi->VersionLabel->setText(
        TStrUtils::FillPlaces(Translator->GetText(AboutText::Version), {}, {ProgramVersion::Version}));
    // The date in the conventions of the active culture, which sets the default locale.
    FUi->ReleaseDateLabel->setText(QLocale().toString(ProgramVersion::ReleaseDate, QLocale::ShortFormat));
}

void TAboutForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The translator check skips language changes that arrive before FormCreate has made it.
    if (event->type() == QEvent::LanguageChange && Translator)
        ShowCultureTexts();
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the desktop, not over the frame window, which may sit anywhere.
    if (!event->spontaneous())
        if (QScreen* desktop = screen()) {
            QRect frame = frameGeometry();
            // frameGeometry includes the title bar, so the whole window is centred in the screen's
            // area without panels.
            frame.moveCenter(desktop->availableGeometry().center());
            move(frame.topLeft());
        }
}

void TAboutForm::keyPressEvent(QKeyEvent* event)
{
    // Esc would close the box on the press already; it closes on the release, with Enter.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the press keeps QDialog from rejecting on it; keyReleaseEvent then closes the
        // box.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutForm::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_F1:
        Q_EMIT HelpRequested();
        break;
    default:
        QDialog::keyReleaseEvent(event);
    }
}

void TAboutForm::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Also the double-clicks on the plain labels, which pass them on to the window.
    event->accept();
    // Accepted so the double-click goes no further up to the owner.
    close();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    // Events for any other watched object go to the base unchanged.
    if (label != FUi->WebsiteLabel && label != FUi->EmailLabel)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick)
        return true; // the first click has already used the link
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // position() is in the label's own coordinates. A press that is dragged off the label and
        // released outside opens nothing, as with a button.
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (label == FUi->WebsiteLabel)
                WebsiteLabelClick();
            else
                EmailLabelClick();
            // Returning true consumes the release, so the label does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::ShowLinkError(const QString& reason)
{
    // The reason is put into the translated error text and shown as it stands.
    TDialogs::ShowError(TStrUtils::FillPlaces(Translator->GetText(AboutText::Error), {}, {reason}));
}

void TAboutForm::WebsiteLabelClick()
{
    // The web service has said why in a box of its own; this one names the address.
    const QString address = TProgramWeb::WebPageAddress();
    if (!TProgramWeb::OpenWeb())
        ShowLinkError(TStrUtils::FillPlaces(Translator->GetText(AboutText::AddressNotOpened), {}, {address}));
    // The box closes whether or not the page opened, after any error box has been answered.
    close();
}

void TAboutForm::EmailLabelClick()
{
    QString reason;
    // ShellOpen reports why it failed through reason, which goes into the error text; the box
    // closes either way.
    if (!TSysUtils::ShellOpen(QStringLiteral("mailto:%1").arg(TProgramWeb::ProgramEmail()), &reason))
        ShowLinkError(reason);
    close();
}
