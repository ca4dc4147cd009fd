#pragma once
// LoopbackPages: a small HTTP server on 127.0.0.1 for the web engine tests.
// It serves fixed pages by path (404 for others), one request per connection,
// on the test's event loop, and counts the requests of each path.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace quorvel::test {

class LoopbackPages : public QObject {
 public:
  struct Page {
    QByteArray contentType;
    QByteArray body;
    QByteArray extraHeaders;  // whole lines, each ending in "\r\n"
  };

  LoopbackPages() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }

  quint16 port() const { return server_.serverPort(); }
  void add(const QByteArray& path, Page page) { pages_.insert(path, std::move(page)); }
  int requests(const QByteArray& path) const { return requests_.value(path); }

 private:
  void serve(QTcpSocket* socket) {
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
      *request += socket->readAll();
      if (!request->contains("\r\n\r\n")) return;
      const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
      QByteArray path = line.value(1);
      if (const int query = path.indexOf('?'); query >= 0) path.truncate(query);
      requests_[path] += 1;
      const auto found = pages_.constFind(path);
      QByteArray reply;
      if (found == pages_.constEnd()) {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: " + found->contentType +
                "\r\nContent-Length: " + QByteArray::number(found->body.size()) + "\r\nCache-Control: no-store\r\n" +
                found->extraHeaders + "Connection: close\r\n\r\n" + found->body;
      }
      socket->write(reply);
      socket->disconnectFromHost();
    });
  }

  QTcpServer server_;
  QHash<QByteArray, Page> pages_;
  QHash<QByteArray, int> requests_;
};

}  // namespace quorvel::test
