#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TAboutForm;
}
class QLabel;
class TTranslator;

// The about box: name, version, release date, the web and e-mail links and the legal notice. Modal,
// made for one showing. It has no focusable control, so it sees every key: Enter and Esc close it on
// release, F1 asks for the help and leaves it open; a double-click closes it, and so does using a link.
class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;

    // The fonts asked for by name, or the desktop's sans when that face is not installed here.
    static QFont NamedFont(const QString& family, int pixelSize);

    QLabel* ProgramNameLabel() const;
    QLabel* VersionLabel() const;
    QLabel* ReleaseDateLabel() const;
    QLabel* WebsiteLabel() const;
    QLabel* EmailLabel() const;
    QLabel* CopyrightLabel() const;

    void WebsiteLabelClick();
    void EmailLabelClick();

    TTranslator* Translator = nullptr;

Q_SIGNALS:
    // F1 was released; the box asks the help to open and stays.
    void HelpRequested();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Once the controls are built: the contact texts, the translator and the texts of the culture.
    void FormCreate();
    void ShowCultureTexts();
    void ShowLinkError(const QString& reason);

    std::unique_ptr<Ui::TAboutForm> FUi;
};
