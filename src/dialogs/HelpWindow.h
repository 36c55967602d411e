#pragma once

#include <QMainWindow>
#include <QTemporaryDir>
#include <QUrl>

class QHelpEngineCore;
class QListWidget;
class QTextBrowser;
class QAction;

// The program's help viewer: the pages of one compiled help file (.qch), a list of them, and a browser
// with back and forward. Non-modal and resizable; it deletes itself when closed.
class THelpWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit THelpWindow(QWidget* parent = nullptr);
    ~THelpWindow() override;

    // Opens helpFile (an absolute path) and shows its page named pageName ("es-ES.html"); false when the
    // file cannot be read or holds no such page. Another file replaces the one shown.
    bool Load(const QString& helpFile, const QString& pageName);

    QString HelpFile() const { return FHelpFile; }
    // The address of the page shown, qthelp://<namespace>/<folder>/<page>.
    QUrl CurrentPage() const;
    QTextBrowser* Browser() const { return FBrowser; }
    QListWidget* PageList() const { return FPageList; }

private:
    void ShowPage(const QUrl& page);
    void FillPageList();

    QTemporaryDir FCollectionDir;
    QHelpEngineCore* FEngine = nullptr;
    QString FHelpFile;
    QString FNamespace;
    QList<QUrl> FPages;
    QListWidget* FPageList;
    QTextBrowser* FBrowser;
    QAction* BackAction;
    QAction* ForwardAction;
    QAction* HomeAction;
};
