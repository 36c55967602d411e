#include "dialogs/OptionsForm.h"

#include "dialogs/Dialogs.h"
#include "dialogs/I18nModule.h"
#include "helpers/VclUtils.h"
#include "platform/PlatformLoader.h"
#include "shell/ProgramConfig.h"
#include "shell/Translator.h"
#include "ui_OptionsForm.h"

#include <QIcon>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLocale>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Shown once the desktop's remembered choice of screen has been dropped.
const QString ScreenForgottenText = QStringLiteral("已忘记: 下次录制时将再次询问.");

// The language of the built-in texts: offered beside the catalog's, so the user can always go back to it.
const QString BuiltInCulture = QStringLiteral("zh-CN");

TLocalizer* SharedLocalizer()
{
    return I18nModule ? I18nModule->Localizer : nullptr;
}

// The language's name as its own speakers write it and as a list of languages shows it (capitalised in
// the language's own way: "Deutsch", "Русский", "日本語"); the country only where another culture of the
// list speaks the same language ("Português (Brasil)" beside "Português (Portugal)").
QString NativeCultureName(const QString& cultureName, const QStringList& listed)
{
    const QLocale locale(cultureName);
    QString language = locale.nativeLanguageName();
    if (language.isEmpty())
        return cultureName;
    language = locale.toUpper(language.left(1)) + language.mid(1);
    const QString territory = locale.nativeTerritoryName();
    const bool shared = std::any_of(listed.cbegin(), listed.cend(), [&](const QString& other) {
        return other != cultureName && QLocale(other).language() == locale.language();
    });
    if (!shared || territory.isEmpty() || language.contains(territory, Qt::CaseInsensitive))
        return language;
    return QStringLiteral("%1 (%2)").arg(language, territory);
}

// The last key a key box holds, with its modifiers; none when it holds none.
QKeySequence LastKey(const QKeySequenceEdit* edit)
{
    const QKeySequence keys = edit->keySequence();
    return keys.isEmpty() ? QKeySequence() : QKeySequence(keys[keys.count() - 1]);
}

} // namespace

TOptionsForm::TOptionsForm(QWidget* owner) : QDialog(owner), FUi(std::make_unique<Ui::TOptionsForm>())
{
    FUi->setupUi(this);
    setObjectName(QStringLiteral("OptionsForm"));
    setFont(TVclUtils::FormFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    // Group boxes have bold titles; their contents keep the window's font. Both set explicitly: a font
    // without set attributes would inherit the bold one.
    QFont bold = font(), normal = font();
    bold.setBold(true);
    normal.setBold(false);
    for (QGroupBox* box :
         {FUi->OptimizationsGroupBox, FUi->BehaviourFlagsGroupBox, FUi->LanguageGroupBox, FUi->InterfaceGroupBox,
          FUi->KeysGroupBox, FUi->CountdownGroupBox, FUi->ScreenShareGroupBox}) {
        box->setFont(bold);
        for (QWidget* child : box->findChildren<QWidget*>())
            child->setFont(normal);
    }

    FUi->ScalePercentageEdit->SetBounds(10, 100);
    FUi->ScalePercentageEdit->SetValue(100);
    FUi->CountdownEdit->SetBounds(0, 10);
    // One key each (with its modifiers): of several pressed in a box, the last one counts.
    for (QKeySequenceEdit* edit : {FUi->StartKeyEdit, FUi->PauseKeyEdit, FUi->StopKeyEdit})
        connect(edit, &QKeySequenceEdit::editingFinished, edit, [edit] { edit->setKeySequence(LastKey(edit)); });

    // A page's caption is its tab's text: the translator writes the page's title, the tab follows it.
    for (QWidget* page : {FUi->BehaviourTab, FUi->InterfaceTab, FUi->KeysTab}) {
        page->setWindowTitle(FUi->OptionsTabs->tabText(FUi->OptionsTabs->indexOf(page)));
        page->installEventFilter(this);
    }
    // The dialog sees every key before its controls do.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    connect(FUi->SaveButton, &QPushButton::clicked, this, &TOptionsForm::SaveButtonClick);
    connect(FUi->CloseButton, &QPushButton::clicked, this, &TOptionsForm::reject);
    connect(FUi->ForgetScreenButton, &QPushButton::clicked, this, &TOptionsForm::ForgetScreenButtonClick);

    FillCultureBox();
    connect(FUi->CultureBox, &QComboBox::currentIndexChanged, this, &TOptionsForm::CultureBoxChange);
    if (TLocalizer* localizer = SharedLocalizer())
        connect(localizer, &TLocalizer::CultureChanged, this, &TOptionsForm::SelectCurrentCulture);

    Translator = new TTranslator(this, QStringLiteral("OptionsForm"),
                                 {QStringLiteral(".Caption"),
                                  QStringLiteral("BehaviourTab.Caption"),
                                  QStringLiteral("InterfaceTab.Caption"),
                                  QStringLiteral("OptimizationsGroupBox.Caption"),
                                  QStringLiteral("BehaviourFlagsGroupBox.Caption"),
                                  QStringLiteral("LanguageGroupBox.Caption"),
                                  QStringLiteral("InterfaceGroupBox.Caption"),
                                  QStringLiteral("SaveButton.Caption"),
                                  QStringLiteral("SaveButton.Hint"),
                                  QStringLiteral("CloseButton.Caption"),
                                  QStringLiteral("CloseButton.Hint"),
                                  QStringLiteral("OptimizeGifCheckBox.Caption"),
                                  QStringLiteral("OptimizeGifCheckBox.Hint"),
                                  QStringLiteral("GrayscaleCheckBox.Caption"),
                                  QStringLiteral("GrayscaleCheckBox.Hint"),
                                  QStringLiteral("DrawCursorCheckBox.Caption"),
                                  QStringLiteral("DrawCursorCheckBox.Hint"),
                                  QStringLiteral("HelpUsOnGifCheckBox.Caption"),
                                  QStringLiteral("HelpUsOnGifCheckBox.Hint"),
                                  QStringLiteral("SaveMainFormPosCheckBox.Caption"),
                                  QStringLiteral("SaveMainFormPosCheckBox.Hint"),
                                  QStringLiteral("ShowHintsCheckBox.Caption"),
                                  QStringLiteral("ShowHintsCheckBox.Hint"),
                                  QStringLiteral("CultureBox.Hint"),
                                  QStringLiteral("ScalePercentageEdit.Hint"),
                                  QStringLiteral("ScalePercentageLabel.Caption"),
                                  QStringLiteral("ScalePercentageLabel.Hint"),
                                  QStringLiteral("ForcedSizeLabel.Caption"),
                                  QStringLiteral("ForcedSizeLabel.Hint"),
                                  QStringLiteral("KeysTab.Caption"),
                                  QStringLiteral("KeysGroupBox.Caption"),
                                  QStringLiteral("StartKeyLabel.Caption"),
                                  QStringLiteral("StartKeyEdit.Hint"),
                                  QStringLiteral("PauseKeyLabel.Caption"),
                                  QStringLiteral("PauseKeyEdit.Hint"),
                                  QStringLiteral("StopKeyLabel.Caption"),
                                  QStringLiteral("StopKeyEdit.Hint"),
                                  QStringLiteral("GlobalKeysCheckBox.Caption"),
                                  QStringLiteral("GlobalKeysCheckBox.Hint"),
                                  QStringLiteral("CountdownGroupBox.Caption"),
                                  QStringLiteral("CountdownEdit.Hint"),
                                  QStringLiteral("CountdownLabel.Caption"),
                                  QStringLiteral("CountdownLabel.Hint"),
                                  QStringLiteral("ScreenShareGroupBox.Caption"),
                                  QStringLiteral("ForgetScreenButton.Caption"),
                                  QStringLiteral("ForgetScreenButton.Hint")},
                                 {ScreenForgottenText});

    FormCreate();
    FUi->OptionsTabs->setCurrentIndex(0);
    FUi->OptionsTabs->setFocus();
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::FormCreate()
{
    const TProgramSettings& s = ProgramSettings;
    FUi->ShowHintsCheckBox->setChecked(s.ShowHints);
    FUi->DrawCursorCheckBox->setChecked(s.DrawCursorOnGif);
    FUi->GrayscaleCheckBox->setChecked(s.CaptureInGrayscale);
    FUi->HelpUsOnGifCheckBox->setChecked(s.ProgramUrlOnGif);
    FUi->OptimizeGifCheckBox->setChecked(s.OptimizeGifOnSave);
    FUi->SaveMainFormPosCheckBox->setChecked(s.SaveMainFormPos);
    FUi->ScalePercentageEdit->SetValue(s.CapturePercentage);
    FUi->CaptureWidthEdit->SetValue(s.CaptureWidth);
    FUi->CaptureHeightEdit->SetValue(s.CaptureHeight);
    FUi->StartKeyEdit->setKeySequence(QKeySequence::fromString(s.StartCaptureKey, QKeySequence::PortableText));
    FUi->PauseKeyEdit->setKeySequence(QKeySequence::fromString(s.PauseCaptureKey, QKeySequence::PortableText));
    FUi->StopKeyEdit->setKeySequence(QKeySequence::fromString(s.StopCaptureKey, QKeySequence::PortableText));
    FUi->GlobalKeysCheckBox->setChecked(s.GlobalCaptureKeys);
    FUi->CountdownEdit->SetValue(s.CountdownSeconds);
    // Only the desktop portal of a Wayland session remembers a screen; with nothing remembered there is
    // nothing to forget.
    FUi->ForgetScreenButton->setEnabled(TPlatformLoader::IsWaylandSession() &&
                                        !TProgramConfig::LoadScreenCastToken().isEmpty());
}

void TOptionsForm::ForgetScreenButtonClick()
{
    // At once, whether or not the dialog is saved: the next recording's portal request goes without the
    // token, so the desktop asks again which screen to share.
    TProgramConfig::SaveScreenCastToken(QString());
    FUi->ForgetScreenButton->setEnabled(false);
    FUi->ForgetScreenLabel->setText(Translator->GetText(ScreenForgottenText));
}

void TOptionsForm::FillCultureBox()
{
    QStringList names;
    if (TLocalizer* localizer = SharedLocalizer()) {
        for (const QString& culture : localizer->CatalogCultures())
            names << TLocalizer::FindCulture(culture);
        names << localizer->CultureName();
    }
    names << BuiltInCulture;
    names.removeAll(QString());
    names.removeDuplicates();

    struct TEntry
    {
        QString Culture, Caption;
    };
    QList<TEntry> entries;
    for (const QString& name : std::as_const(names))
        entries.append({name, NativeCultureName(name, names)});
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return QString::localeAwareCompare(a.Caption, b.Caption) < 0; });

    QComboBox* box = FUi->CultureBox;
    const QSignalBlocker quiet(box);
    box->clear();
    for (const TEntry& entry : std::as_const(entries)) {
        const QPixmap flag = I18nModule ? I18nModule->FlagImageList->Flag(entry.Culture) : QPixmap();
        box->addItem(QIcon(flag), entry.Caption, entry.Culture);
    }
    SelectCurrentCulture();
}

void TOptionsForm::SelectCurrentCulture()
{
    const TLocalizer* localizer = SharedLocalizer();
    const QSignalBlocker quiet(FUi->CultureBox);
    FUi->CultureBox->setCurrentIndex(localizer ? FUi->CultureBox->findData(localizer->CultureName()) : -1);
}

void TOptionsForm::CultureBoxChange(int index)
{
    TLocalizer* localizer = SharedLocalizer();
    if (!localizer || index < 0)
        return;
    // Every open window is translated anew before this returns, this dialog included.
    localizer->SetCulture(FUi->CultureBox->itemData(index).toString());
}

void TOptionsForm::SaveButtonClick()
{
    // The percentage box brings its value into its bounds as it loses the focus.
    FUi->SaveButton->setFocus();

    TProgramSettings& s = ProgramSettings;
    s.ShowHints = FUi->ShowHintsCheckBox->isChecked();
    s.DrawCursorOnGif = FUi->DrawCursorCheckBox->isChecked();
    if (const TLocalizer* localizer = SharedLocalizer())
        s.Language = localizer->CultureName();
    s.ProgramUrlOnGif = FUi->HelpUsOnGifCheckBox->isChecked();
    s.OptimizeGifOnSave = FUi->OptimizeGifCheckBox->isChecked();
    s.CaptureInGrayscale = FUi->GrayscaleCheckBox->isChecked();
    s.SaveMainFormPos = FUi->SaveMainFormPosCheckBox->isChecked();
    s.CapturePercentage = FUi->ScalePercentageEdit->Value();
    s.CaptureWidth = FUi->CaptureWidthEdit->Value();
    s.CaptureHeight = FUi->CaptureHeightEdit->Value();
    s.StartCaptureKey = LastKey(FUi->StartKeyEdit).toString(QKeySequence::PortableText);
    s.PauseCaptureKey = LastKey(FUi->PauseKeyEdit).toString(QKeySequence::PortableText);
    s.StopCaptureKey = LastKey(FUi->StopKeyEdit).toString(QKeySequence::PortableText);
    s.GlobalCaptureKeys = FUi->GlobalKeysCheckBox->isChecked();
    s.CountdownSeconds = FUi->CountdownEdit->Value();
    try {
        TProgramConfig::Save();
    } catch (const EProgramConfigError& e) {
        // The record keeps the new values for this run; only the store missed them.
        TDialogs::ShowError(QString::fromStdString(e.what()));
    }
    accept();
}

bool TOptionsForm::FormKeyDown(const QKeyEvent* event)
{
    if (event->key() != Qt::Key_F1)
        return false;
    TDialogs::OpenHelp();
    return true;
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange &&
        (watched == FUi->BehaviourTab || watched == FUi->InterfaceTab || watched == FUi->KeysTab)) {
        auto* page = static_cast<QWidget*>(watched);
        FUi->OptionsTabs->setTabText(FUi->OptionsTabs->indexOf(page), page->windowTitle());
    } else if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TOptionsForm::changeEvent(QEvent* event)
{
    // The confirmation is the code's text, which the translator does not rewrite by itself.
    if (event->type() == QEvent::LanguageChange && Translator && !FUi->ForgetScreenLabel->text().isEmpty())
        FUi->ForgetScreenLabel->setText(Translator->GetText(ScreenForgottenText));
    QDialog::changeEvent(event);
}

void TOptionsForm::keyPressEvent(QKeyEvent* event)
{
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}
