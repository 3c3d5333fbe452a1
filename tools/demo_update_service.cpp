// Stand-in of the maker's update service. Listens on a loopback port, takes
// POST /checkupdate.php with a Base64 body that must decode to a JSON
// object, and answers with the Base64 form of a fixed reply:
//
//   demo_update_service [--port N] [--answer yes|yes-force|no|garbage] [--info TEXT]
//
// It prints "port N" once listening and "request <body>" for every valid
// request (the body as received), one line each, on standard output.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

// main checks answer against the four accepted words before the server listens. That lets
// replyBody treat whatever is not yes, yes-force or no as garbage.
struct Options
{
    QString answer = QStringLiteral("no");
    QString info = QStringLiteral("A new version is available.");
};

// Builds the reply object for the chosen answer and encodes it as compact JSON in Base64, the same
// form in which requests arrive. The garbage branch returns before that encoding, so the client
// gets a 200 whose body does not decode to an answer.
QByteArray replyBody(const Options &options)
{
    QJsonObject reply;
    if (options.answer == QLatin1String("yes")) {
        // The letter case of the values differs between the branches (YES and no here, yes and Yes
        // below), so only a client that compares without regard to case reads them alike.
        reply.insert(QStringLiteral("update"), QStringLiteral("YES"));
        reply.insert(QStringLiteral("force"), QStringLiteral("no"));
        reply.insert(QStringLiteral("info"), options.info);
    } else if (options.answer == QLatin1String("yes-force")) {
        reply.insert(QStringLiteral("update"), QStringLiteral("yes"));
        reply.insert(QStringLiteral("force"), QStringLiteral("Yes"));
        reply.insert(QStringLiteral("info"), options.info);
    } else if (options.answer == QLatin1String("no")) {
        reply.insert(QStringLiteral("update"), QStringLiteral("No"));
    } else {
        return QByteArrayLiteral("<html>503 this is not an answer</html>");
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact).toBase64();
}

// Content-Length counts the bytes of the body as sent, after the Base64 encoding. Connection:
// close announces the disconnect that follows the reply.
void respond(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // disconnectFromHost lets the pending bytes go out before it closes, so the reply is not cut
    // off. The disconnected signal then deletes the socket through the connection made in serve.
    socket->disconnectFromHost();
}

// Handles one connection once the whole request has arrived.
void serve(QTcpSocket *socket, const Options &options)
{
    // TCP may deliver a request in several pieces, so the bytes are gathered here across readyRead
    // signals. The buffer is on the heap because serve returns before the data arrives, and it is
    // freed together with the socket.
    auto buffer = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, options] {
        *buffer += socket->readAll();
        const int headerEnd = buffer->indexOf("\r\n\r\n");
        // The headers are not complete yet; what has arrived stays in the buffer for the next
        // readyRead.
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // Without a Content-Length header this stays 0, the body is taken as empty, and a POST
        // ends as a 400 because empty text is no JSON.
        qint64 length = 0;
        for (const QByteArray &line : lines) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line that ends the headers. With headerEnd 100 and length 50, the
        // request is handled once the buffer holds 154 bytes.
        if (buffer->size() - headerEnd - 4 < length)
            return;
        const QByteArray body = buffer->mid(headerEnd + 4, int(length));
        // Emptied before answering, so bytes that arrive later do not get the same request handled
        // a second time.
        buffer->clear();

        if (requestLine.value(0) != "POST" || !requestLine.value(1).startsWith("/checkupdate.php")) {
            respond(socket, "404 Not Found", QByteArray());
            return;
        }
        QJsonParseError error;
        // fromBase64 skips characters outside its alphabet by default, so it is the JSON parse and
        // the isObject test that reject a bad body.
        const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromBase64(body), &error);
        if (error.error != QJsonParseError::NoError || !request.isObject()) {
            std::printf("invalid %s\n", body.constData());
            std::fflush(stdout);
            respond(socket, "400 Bad Request", QByteArray());
            return;
        }
        std::printf("request %s\n", body.constData());
        // Standard output is usually block-buffered when it goes to a pipe; without the flush a
        // process reading it would not see the line in time.
        std::fflush(stdout);
        respond(socket, "200 OK", replyBody(options));
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the update service"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption answerOption(QStringLiteral("answer"), QStringLiteral("yes, yes-force, no or garbage."),
        QStringLiteral("answer"), QStringLiteral("no"));
    const QCommandLineOption infoOption(
        QStringLiteral("info"), QStringLiteral("Text of the update notice."), QStringLiteral("text"));
    parser.addOption(portOption);
    parser.addOption(answerOption);
    parser.addOption(infoOption);
    parser.process(app);

    Options options;
    options.answer = parser.value(answerOption);
    // The option has no default value, so the text preset in Options is replaced only when --info
    // was given.
    if (parser.isSet(infoOption))
        options.info = parser.value(infoOption);
    const QStringList answers { QStringLiteral("yes"), QStringLiteral("yes-force"), QStringLiteral("no"),
        QStringLiteral("garbage") };
    if (!answers.contains(options.answer)) {
        std::fprintf(stderr, "unknown answer %s\n", qPrintable(options.answer));
        return 2;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, parser.value(portOption).toUShort())) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // One signal can stand for several waiting connections, so the queue is drained in a loop.
    QObject::connect(&server, &QTcpServer::newConnection, [&server, &options] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            serve(socket, options);
    });
    // Printed after listen has succeeded, so a process that waits for this line can connect at
    // once. The number comes from the server because port 0 lets the system choose one.
    std::printf("port %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}
