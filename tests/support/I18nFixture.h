#pragma once

#include "dialogs/I18nModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A folder that stands for the program's own: an executable path in it and, when asked, a catalog
// at I18n/<name>.i18n. The module it makes is the global I18nModule until the fixture goes.
class TI18nFixture
{
public:
    // Translations for a stand-in window "Win" and for the module's own texts, in two cultures.
    static QByteArray SampleCatalog()
    {
        return R"({
  "es-ES": {
    "Win": {
      ".Caption": "Ventana",
      "StartAction.Caption": "Iniciar",
      "PopupMenu.Caption": "Menú",
      "CaptureButton.Hint": "Pulse para capturar",
      "CaptureButton.Caption": "Capturar",
      "OptionsBox.Caption": "Opciones",
      "暂停": "Pausa",
      "恢复": "Reanudar",
      "Blank": ""
    },
    "I18nModule": {
      "MessageDlg.ErrorCaption": "Error grave",
      "MessageDlg.ConfirmationCaption": "Confirme",
      "MessageDlg.YesCaption": "Sí",
      "MessageDlg.OKCaption": "Aceptar",
      "MessageDlg.CancelCaption": "Cancelar"
    }
  },
  "en-us": {
    "Win": {
      ".Caption": "Window",
      "StartAction.Caption": "Start",
      "PopupMenu.Caption": "Menu",
      "CaptureButton.Hint": "Press to capture",
      "CaptureButton.Caption": "Capture",
      "OptionsBox.Caption": "Options",
      "暂停": "Pause",
      "恢复": "Resume"
    },
    "I18nModule": {
      "MessageDlg.CancelCaption": "Cancel"
    }
  }
})";
    }

    explicit TI18nFixture(const QString& executableName = QStringLiteral("fennick"))
        : FExecutable(FDir.filePath(executableName))
    {
    }
    ~TI18nFixture()
    {
        FModule.reset();
        QLocale::setDefault(QLocale::system());
    }

    QString ExecutablePath() const { return FExecutable; }

    void WriteCatalog(const QString& fileName, const QByteArray& content)
    {
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("I18n")));
        QFile file(FDir.filePath(QStringLiteral("I18n/") + fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    TI18nModule* MakeModule(const QString& language)
    {
        FModule.reset();
        FModule = std::make_unique<TI18nModule>(FExecutable, language);
        I18nModule = FModule.get();
        return FModule.get();
    }

private:
    QTemporaryDir FDir;
    QString FExecutable;
    std::unique_ptr<TI18nModule> FModule;
};
