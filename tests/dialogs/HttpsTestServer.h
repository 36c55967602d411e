#pragma once

// A small HTTPS server for tests, on 127.0.0.1 only: serves fixed answers by path, and can serve a body
// slowly in blocks, pause before the answer or within the body, announce more bytes than it sends and close,
// announce any length or none (the body then ends with the connection), or answer 404 for any path it does
// not know. It writes down every request it read. One request per connection ("Connection: close").

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <functional>
#include <optional>

class THttpsTestServer : public QObject
{
public:
    struct TRoute
    {
        int Status = 200;
        QByteArray Reason = "OK";
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        enum TMode
        {
            Whole,
            // Blocks of BlockSize bytes, one every IntervalMs.
            Slow,
            // Announces more bytes than the body has, sends the body and closes.
            Truncated
        } Mode = Whole;
        int BlockSize = 8192;
        int IntervalMs = 15;
        // The Content-Length sent instead of the body's own; or none at all.
        std::optional<qint64> ContentLength;
        bool OmitContentLength = false;
        // A pause of PauseMs once PauseAt body bytes are out (Slow mode), or before the answer when PauseAt is 0.
        qint64 PauseAt = -1;
        int PauseMs = 0;
    };

    struct TRequest
    {
        QByteArray Method;
        QByteArray Path;
        // Names in lower case; the raw value as it came.
        QHash<QByteArray, QByteArray> Headers;
    };

    THttpsTestServer(const QSslCertificate& certificate, const QSslKey& key)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        FServer.setSslConfiguration(configuration);
        connect(&FServer, &QTcpServer::pendingConnectionAvailable, this, &THttpsTestServer::Accept);
    }

    bool Listen() { return FServer.listen(QHostAddress::LocalHost, 0); }
    QByteArray BaseUrl() const { return "https://127.0.0.1:" + QByteArray::number(FServer.serverPort()); }
    quint16 Port() const { return FServer.serverPort(); }

    QHash<QByteArray, TRoute> Routes;
    QList<TRequest> Requests;
    // Body bytes written per path, counted as they go out.
    QHash<QByteArray, qint64> BytesSent;
    // Called with the path when an answer's pause begins.
    std::function<void(const QByteArray& path)> Paused;

    void Reset()
    {
        Routes.clear();
        Requests.clear();
        BytesSent.clear();
        Paused = nullptr;
    }

    // The paths asked for, in order.
    QList<QByteArray> Paths() const
    {
        QList<QByteArray> paths;
        for (const TRequest& request : Requests)
            paths << request.Path;
        return paths;
    }

private:
    void Accept()
    {
        while (FServer.hasPendingConnections()) {
            auto* socket = static_cast<QSslSocket*>(FServer.nextPendingConnection());
            if (!socket)
                continue;
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            auto* buffer = new QByteArray;
            connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(socket, &QIODevice::readyRead, this, [this, socket, buffer] {
                if (socket->property("answered").toBool())
                    return;
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                socket->setProperty("answered", true);
                Answer(socket, Parse(buffer->left(end)));
            });
        }
    }

    static TRequest Parse(const QByteArray& head)
    {
        TRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0);
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.Headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return request;
    }

    void Answer(QSslSocket* socket, const TRequest& request)
    {
        Requests.append(request);
        const TRoute route = Routes.value(request.Path, NotFound());
        if (route.PauseAt == 0) {
            QTimer::singleShot(route.PauseMs, socket,
                               [this, socket, route, path = request.Path] { Send(socket, route, path); });
            if (Paused)
                Paused(request.Path);
            return;
        }
        Send(socket, route, request.Path);
    }

    static TRoute NotFound()
    {
        TRoute route;
        route.Status = 404;
        route.Reason = "Not Found";
        route.Body = "no such file";
        return route;
    }

    void Send(QSslSocket* socket, const TRoute& route, const QByteArray& path)
    {
        const qint64 announced = route.Mode == TRoute::Truncated ? route.Body.size() * 2 + 100 : route.Body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + route.Reason + "\r\n";
        if (!route.OmitContentLength)
            head += "Content-Length: " + QByteArray::number(route.ContentLength.value_or(announced)) + "\r\n";
        head += "Connection: close\r\nContent-Type: application/octet-stream\r\n";
        for (const auto& [name, value] : route.Headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n");

        if (route.Mode != TRoute::Slow) {
            socket->write(route.Body);
            BytesSent[path] += route.Body.size();
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto* offset = new qint64(0);
        connect(timer, &QObject::destroyed, this, [offset] { delete offset; });
        connect(timer, &QTimer::timeout, this, [this, socket, timer, route, offset, path] {
            qint64 size = route.BlockSize;
            if (*offset < route.PauseAt)
                size = qMin(size, route.PauseAt - *offset);
            const QByteArray block = route.Body.mid(*offset, size);
            socket->write(block);
            *offset += block.size();
            BytesSent[path] += block.size();
            if (*offset >= route.Body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            } else if (*offset == route.PauseAt) {
                timer->stop();
                QTimer::singleShot(route.PauseMs, timer, [timer] { timer->start(); });
                if (Paused)
                    Paused(path);
            }
        });
        timer->start(route.IntervalMs);
    }

    QSslServer FServer;
};
