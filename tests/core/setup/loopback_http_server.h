#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// A small HTTP server on 127.0.0.1 with its own thread, answering GET requests with files the
// test hands it. Paths it does not know get 404. A file may be sent without a Content-Length,
// its end marked by closing the connection.
namespace orvane::testing {

class LoopbackHttpServer {
public:
    struct File {
        QByteArray body;
        bool announce_size = true;
    };

    // The blocking invocation makes the constructor wait until _listen has run, so _port is set
    // before url() can be called.
    LoopbackHttpServer() {
        _context = new QObject;
        _context->moveToThread(&_thread);
        _thread.start();
        QMetaObject::invokeMethod(
            _context, [this] { _listen(); }, Qt::BlockingQueuedConnection);
    }

    // The QTcpServer is deleted on the thread that created it, before that thread's event loop is
    // stopped and joined.
    ~LoopbackHttpServer() {
        QMetaObject::invokeMethod(
            _context, [this] { delete _server; }, Qt::BlockingQueuedConnection);
        _context->deleteLater();
        _thread.quit();
        _thread.wait();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    // Replaces any entry already served at the same path. This is how a test swaps one file for
    // another between runs.
    void serve(const QString& path, const QByteArray& body, bool announce_size = true) {
        QMutexLocker lock(&_mutex);
        _files.insert(path, {body, announce_size});
    }

    // Returns a copy taken under the lock, in arrival order, including requests that got 404.
    QStringList requests() const {
        QMutexLocker lock(&_mutex);
        return _requests;
    }

private:
    // Listening without a port picks any free one, which is then read back for url().
    void _listen() {
        _server = new QTcpServer;
        _server->listen(QHostAddress::LocalHost);
        _port = _server->serverPort();
        QObject::connect(_server, &QTcpServer::newConnection, _context, [this] {
            while (QTcpSocket* socket = _server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, _context,
                                 [this, socket] { _answer(socket); });
            }
        });
    }

    // A request may arrive in several reads. The bytes are kept on the socket as a dynamic
    // property until the blank line that ends the headers appears. The path is the second
    // space-separated token: "GET /get-pip.py HTTP/1.1" gives "/get-pip.py".
    void _answer(QTcpSocket* socket) {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromUtf8(request.split(' ').value(1));
        File file;
        bool found = false;
        {
            QMutexLocker lock(&_mutex);
            _requests << path;
            found = _files.contains(path);
            if (found)
                file = _files.value(path);
        }
        QByteArray head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
        if (!found)
            file.body = "Not Found";
        // Without Content-Length, the client can only find the end of the body when the connection
        // closes.
        if (file.announce_size)
            head += "Content-Length: " + QByteArray::number(file.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + file.body);
        // Every answer closes the connection, which matches the "Connection: close" header.
        socket->disconnectFromHost();
    }

    QThread _thread;
    QObject* _context = nullptr; // lives on _thread, like the server and its sockets
    QTcpServer* _server = nullptr;
    quint16 _port = 0;
    // Mutable so that the const requests() can lock it.
    mutable QMutex _mutex;
    QHash<QString, File> _files;
    QStringList _requests;
};

} // namespace orvane::testing
