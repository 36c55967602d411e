#include "platform/KWinKeepAbove.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QWindow>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(KWinLog, "fennick.kwin", QtInfoMsg)

const QString KWinService = QStringLiteral("org.kde.KWin");
const QString ScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// A hung KWin must not hang the frame for long.
constexpr int CallTimeoutMs = 2000;

// The name under which our script is loaded; one per process, so that two copies in two sessions never meet.
QString PluginName()
{
    return QStringLiteral("fennick-keep-above-%1").arg(QCoreApplication::applicationPid());
}

// A JavaScript string literal of any text.
QString JsString(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QDBusMessage CallScripting(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(KWinService, QStringLiteral("/Scripting"), ScriptingInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
}

void Unload()
{
    const QDBusMessage reply = CallScripting(QStringLiteral("unloadScript"), {PluginName()});
    if (reply.type() != QDBusMessage::ReplyMessage)
        qCDebug(KWinLog) << "unloading the keep-above script failed:" << reply.errorMessage();
}

// Loads the script under our name and runs it; false (logged) where KWin would not.
bool LoadAndRun(const QString& script)
{
    // KWin reads the script from a file, when it runs it.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/fennick-kwin-XXXXXX.js"));
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush()) {
        qCDebug(KWinLog) << "cannot write the keep-above script:" << file.errorString();
        return false;
    }
    const QDBusMessage loaded = CallScripting(QStringLiteral("loadScript"), {file.fileName(), PluginName()});
    const int id = loaded.arguments().value(0, -1).toInt();
    if (loaded.type() != QDBusMessage::ReplyMessage || id < 0) {
        qCDebug(KWinLog) << "KWin did not load the keep-above script:" << loaded.errorMessage();
        return false;
    }
    // KWin 5 names a loaded script /<id>, KWin 6 /Scripting/Script<id>.
    for (const QString& path : {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
        QDBusMessage run = QDBusMessage::createMethodCall(KWinService, path, QStringLiteral("org.kde.kwin.Script"),
                                                          QStringLiteral("run"));
        if (QDBusConnection::sessionBus().call(run, QDBus::Block, CallTimeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    qCDebug(KWinLog) << "KWin did not run the keep-above script" << id;
    Unload();
    return false;
}

} // namespace

bool TKWinKeepAbove::Available()
{
    static const bool available = [] {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return false;
        const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
        if (!desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive) &&
            qEnvironmentVariable("KDE_FULL_SESSION") != QLatin1String("true"))
            return false;
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        const bool kwin = names && names->isServiceRegistered(KWinService).value();
        qCDebug(KWinLog) << "Plasma session; KWin on the session bus:" << kwin;
        return kwin;
    }();
    return available;
}

QString TKWinKeepAbove::AppId()
{
    // As Qt's Wayland platform names the application to the compositor (xdg_toplevel.set_app_id).
    QString name = QGuiApplication::desktopFileName();
    if (!name.isEmpty())
        return name.endsWith(QLatin1String(".desktop")) ? name.chopped(8) : name;
    name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    QStringList domain = QCoreApplication::organizationDomain().split(u'.', Qt::SkipEmptyParts);
    if (domain.isEmpty())
        return name;
    std::reverse(domain.begin(), domain.end());
    return domain.join(u'.') + u'.' + name;
}

QString TKWinKeepAbove::ScriptText(const QString& appId, qint64 pid, const QString& caption, bool above)
{
    // KWin 5 has clientList/clientAdded, KWin 6 windowList/windowAdded. With `above`, the window may not be
    // mapped yet: the script also watches for it.
    return QStringLiteral(
               "(function () {\n"
               "    const appId = %1, pid = %2, caption = %3, above = %4;\n"
               "    function apply(w) {\n"
               "        if (w && w.pid === pid && w.resourceClass === appId && w.caption === caption)\n"
               "            w.keepAbove = above;\n"
               "    }\n"
               "    (workspace.windowList ? workspace.windowList() : workspace.clientList()).forEach(apply);\n"
               "    if (above)\n"
               "        (workspace.windowAdded || workspace.clientAdded).connect(apply);\n"
               "})();\n")
        .arg(JsString(appId))
        .arg(pid)
        .arg(JsString(caption), above ? QStringLiteral("true") : QStringLiteral("false"));
}

void TKWinKeepAbove::Set(QWindow* window, bool above)
{
    if (!window || !Available())
        return;
    static bool loaded = false;
    if (loaded) {
        Unload();
        loaded = false;
    }
    const QString script = ScriptText(AppId(), QCoreApplication::applicationPid(), window->title(), above);
    if (above) {
        loaded = LoadAndRun(script);
        static bool unloadAtQuit = false;
        if (loaded && !unloadAtQuit) {
            unloadAtQuit = true;
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
                if (loaded)
                    Unload();
                loaded = false;
            });
        }
        qCDebug(KWinLog) << "keep above" << window->title() << (loaded ? "asked of KWin" : "not asked");
    } else if (LoadAndRun(script)) {
        // It has done its work at once: nothing stays loaded.
        Unload();
        qCDebug(KWinLog) << "no longer above:" << window->title();
    }
}
