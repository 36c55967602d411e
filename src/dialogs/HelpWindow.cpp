/*
 * Shows a help file in its own window. Load registers the file once per absolute path, in a
 * collection of the window's own through QHelpEngineCore. It lists the file's html pages sorted by
 * file name under their titles, then shows the named page. The browser reads qthelp URLs from the
 * engine that Load last set. The page list follows the page shown, and Back and Forward are
 * enabled only while the browser has history in that direction.
 */
#include "dialogs/HelpWindow.h"

#include "helpers/VclUtils.h"
#include "shell/Translator.h"

#include <QAction>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>

namespace {

// Reads the pages and their pictures straight out of the help file.
class THelpBrowser : public QTextBrowser
{
public:
    // The engine comes through a function called on each load, so the browser always uses the
    // engine that Load last installed, or none before that.
    THelpBrowser(QWidget* parent, std::function<QHelpEngineCore*()> engine)
        : QTextBrowser(parent), FEngine(std::move(engine))
    {
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        QHelpEngineCore* engine = FEngine();
        // Only qthelp URLs are read from the file; any other scheme takes QTextBrowser's own
        // loading.
        if (engine && name.scheme() == QLatin1String("qthelp")) {
            const QByteArray data = engine->fileData(name);
            // HTML is returned as UTF-8 text; pictures and other resources are returned as raw
            // bytes.
            if (type == QTextDocument::HtmlResource)
                return QString::fromUtf8(data);
            return data;
        }
        return QTextBrowser::loadResource(type, name);
    }

private:
    std::function<QHelpEngineCore*()> FEngine;
};

} // namespace

THelpWindow::THelpWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends when the frame window closes, whether the help is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(TVclUtils::FormFont());
    setWindowTitle(QStringLiteral("Fennick 帮助"));
    resize(900, 640);
    setMinimumSize(400, 300);

    FPageList = new QListWidget(this);
    FPageList->setObjectName(QStringLiteral("PageList"));
    // The lambda reads FEngine at each call, so replacing the engine in Load needs no rewiring.
    FBrowser = new THelpBrowser(this, [this] { return FEngine; });
    FBrowser->setObjectName(QStringLiteral("Browser"));
    // Web links leave the help for the browser; pages of the file stay here.
    FBrowser->setOpenExternalLinks(true);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(FPageList);
    splitter->addWidget(FBrowser);
    // Only the browser grows when the window is resized; the list keeps its width.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({160, 740});
    setCentralWidget(splitter);

    auto* toolBar = addToolBar(QString());
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BackAction = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("后退"));
    BackAction->setObjectName(QStringLiteral("BackAction"));
    BackAction->setShortcut(QKeySequence::Back);
    ForwardAction = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("前进"));
    ForwardAction->setObjectName(QStringLiteral("ForwardAction"));
    ForwardAction->setShortcut(QKeySequence::Forward);
    HomeAction = toolBar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("首页"));
    HomeAction->setObjectName(QStringLiteral("HomeAction"));
    // Both start disabled; the backwardAvailable and forwardAvailable signals wired below enable
    // them.
    BackAction->setEnabled(false);
    ForwardAction->setEnabled(false);
    connect(BackAction, &QAction::triggered, FBrowser, &QTextBrowser::backward);
    connect(ForwardAction, &QAction::triggered, FBrowser, &QTextBrowser::forward);
    connect(HomeAction, &QAction::triggered, FBrowser, &QTextBrowser::home);
    connect(FBrowser, &QTextBrowser::backwardAvailable, BackAction, &QAction::setEnabled);
    connect(FBrowser, &QTextBrowser::forwardAvailable, ForwardAction, &QAction::setEnabled);
    // Activation and a single click both open a page, so keyboard selection and plain clicks work
    // alike.
    connect(FPageList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowPage(item->data(Qt::UserRole).toUrl()); });
    connect(FPageList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(item->data(Qt::UserRole).toUrl()); });
    // The list selection follows the page shown, also when it was reached by a link or by Back; a
    // URL that is not listed leaves the selection as it was.
    connect(FBrowser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        for (int i = 0; i < FPageList->count(); ++i)
            if (FPageList->item(i)->data(Qt::UserRole).toUrl() == url)
                FPageList->setCurrentRow(i);
    });

    new TTranslator(this, QStringLiteral("HelpWindow"),
                    {QStringLiteral(".Caption"), QStringLiteral("BackAction.Caption"),
                     QStringLiteral("ForwardAction.Caption"), QStringLiteral("HomeAction.Caption")});
}

THelpWindow::~THelpWindow() = default;

bool THelpWindow::Load(const QString& helpFile, const QString& pageName)
{
    // Comparing absolute paths means the same file named by another relative path is not
    // registered again.
    const QString path = QFileInfo(helpFile).absoluteFilePath();
    if (path != FHelpFile) {
        // A private collection for this window alone: nothing of the user's other help sets is touched,
        // and the file is registered by its absolute path, wherever the program was installed.
        const QString nameSpace = QHelpEngineCore::namespaceName(path);
        // An empty namespace means the file could not be read as a help file; the window keeps any
        // file it had.
        if (nameSpace.isEmpty() || !FCollectionDir.isValid())
            return false;
        auto* engine = new QHelpEngineCore(FCollectionDir.filePath(QStringLiteral("help.qhc")), this);
        // Writable, or registering is refused.
        engine->setReadOnly(false);
        // The new engine replaces the old one only after every check passes, so a failure leaves
        // the earlier file, pages and list in use.
        if (!engine->setupData() || !engine->registerDocumentation(path)) {
            delete engine;
            return false;
        }
        // All html files of the file's namespace, in every folder, become the listed pages.
        const QList<QUrl> pages = engine->files(nameSpace, QString(), QStringLiteral("html"));
        if (pages.isEmpty()) {
            delete engine;
            return false;
        }
        delete FEngine;
        FEngine = engine;
        FHelpFile = path;
        FNamespace = nameSpace;
        FPages = pages;
        // Sorting by file name gives the list its order; page titles play no part in it.
        std::sort(FPages.begin(), FPages.end(),
                  [](const QUrl& a, const QUrl& b) { return a.fileName() < b.fileName(); });
        FillPageList();
    }
    // pageName is matched against file names only. When no page matches, the result is false and
    // the page shown stays, even when a new file was loaded just now.
    for (const QUrl& page : std::as_const(FPages))
        if (page.fileName() == pageName) {
            // The history is cleared so Back cannot return to pages from before this Load.
            FBrowser->clearHistory();
            ShowPage(page);
            return true;
        }
    return false;
}

QUrl THelpWindow::CurrentPage() const
{
    return FBrowser->source();
}

void THelpWindow::ShowPage(const QUrl& page)
{
    // Naming HtmlResource makes loadResource return the page as text.
    FBrowser->setSource(page, QTextDocument::HtmlResource);
}

void THelpWindow::FillPageList()
{
    FPageList->clear();
    for (const QUrl& page : std::as_const(FPages)) {
        // The page's own title when it has one; its file name otherwise.
        const QString html = QString::fromUtf8(FEngine->fileData(page));
        QString title = page.fileName();
        // For html such as "<title> Start </title>", start points at "<title>", its 7 characters
        // are skipped, and trimming gives "Start". Because end is also searched from 0, a
        // "</title>" before "<title>" leaves the file name as the title.
        const qsizetype start = html.indexOf(QLatin1String("<title>"), 0, Qt::CaseInsensitive);
        const qsizetype end = html.indexOf(QLatin1String("</title>"), 0, Qt::CaseInsensitive);
        if (start >= 0 && end > start)
            title = html.mid(start + 7, end - start - 7).trimmed();
        auto* item = new QListWidgetItem(title, FPageList);
        item->setData(Qt::UserRole, page);
        // The tooltip shows the file name, which is what Load's pageName is matched against.
        item->setToolTip(page.fileName());
    }
}
