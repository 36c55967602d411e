#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

bool TFileManager::ShowItems(const QList<QUrl>& items)
{
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Without an owner and without a service file that could start one, the call could only fail: say so
    // at once rather than after the timeout.
    if (QDBusConnectionInterface* names = bus.interface()) {
        const bool owned = names->isServiceRegistered(service).value();
        if (!owned && !names->activatableServiceNames().value().contains(service))
            return false;
    }
    QStringList uris;
    for (const QUrl& item : items)
        uris.append(item.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << uris << QString(); // no start-up notification id
    // A file manager started by the bus for this call needs a moment; a hung one must not hang us for long.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
