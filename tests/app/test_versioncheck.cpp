/*
 * Drives the update dialog against a small HTTP server inside the test process and checks how the
 * answer turns into message, link and progress bar. The server address travels through QSettings,
 * so a test writes it before it builds the dialog; the request target comes back through the
 * server's list of paths. Server and dialog share one thread, so nothing is answered until a
 * signal spy's wait runs the event loop. Version comparison and the choice of acceptable server
 * addresses are checked directly, without a request.
 */
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "app/CheckForUpdateDialog.h"

// A one-page HTTP server on 127.0.0.1 that answers every request with `body`.
class FakeVersionServer : public QObject
{
    Q_OBJECT
public:
    // Read together with the status when a request arrives, so a test sets it before it lets the
    // event loop run.
    QByteArray body;
    int status = 200;
    // Request targets in order of arrival; they pile up across data rows until a test clears them.
    QStringList paths;

    // Port 0 lets the system pick a free port, so the port is known only after this call.
    bool start() { return mServer.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return mServer.serverPort(); }

    FakeVersionServer()
    {
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The first chunk is taken as the whole request: only its first line matters,
                    // and the reply is the same for every path.
                    const QByteArray request = socket->readAll();
                    // "GET /a HTTP/1.1" split at spaces has "/a" at index 1; value() gives an
                    // empty array instead of asserting when there is no second part.
                    paths << QString::fromLatin1(request.split(' ').value(1));
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\n"
                                       "Connection: close\r\nContent-Length: " + QByteArray::number(body.size())
                                       + "\r\n\r\n" + body;
                    socket->write(reply);
                    // Closes only after the pending bytes are written, so the reply is not cut
                    // short.
                    socket->disconnectFromHost();
                });
                // Sockets are children of the server and would otherwise stay until it is
                // destroyed; deletion is deferred because the signal comes from the socket itself.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QTcpServer mServer;
};

class TestVersionCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void comparison_data();
    void comparison();
    void answers_data();
    void answers();
    void serverSettingMustBeHttpsOrLoopback_data();
    void serverSettingMustBeHttpsOrLoopback();
    void noServerIsAQuietFailure();

private:
    FakeVersionServer mServer;
};

void TestVersionCheck::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // QSettings objects built without arguments take their store from these two names, so both are
    // set before the first one is used.
    QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
    QCoreApplication::setApplicationName(QStringLiteral("VersionCheckTest"));
    // Must listen before answers_data() runs, since the expected links there contain the port.
    QVERIFY(mServer.start());
}

void TestVersionCheck::comparison_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("newer");
    QTest::newRow("next build") << "5.4.1.24" << true;
    QTest::newRow("same") << "5.4.1.23" << false;
    QTest::newRow("older") << "5.4.0.99" << false;
    QTest::newRow("fewer parts") << "5.3" << false;
    QTest::newRow("major") << "6.0.0.0" << true;
    // As text "100" sorts before "23"; as numbers 100 is above 23, which makes this one newer.
    QTest::newRow("numeric not text order") << "5.4.1.100" << true;
    // The first four parts are equal, and an additional fifth one does not count as newer.
    QTest::newRow("more parts") << "5.4.1.23.1" << false;
}

void TestVersionCheck::comparison()
{
    QFETCH(QString, latest);
    QFETCH(bool, newer);
    QCOMPARE(CheckForUpdateDialog::isNewerVersion(QStringLiteral("5.4.1.23"), latest), newer);
}

void TestVersionCheck::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The first arg() fills %1 with the port, the next one fills %2, by then the lowest marker
    // left, with the version.
    const QString link = QStringLiteral("<br/><nobr><a href=\"http://127.0.0.1:%1/downloads/software/official/"
                                        "setup_OrvexStudio%2.exe\" style=\"color:#3498db\">Get latest version here</a></nobr>");
    QTest::newRow("newer") << QByteArray("5.4.1.24")
                           << QStringLiteral("Latest Available Version: 5.4.1.24") + link.arg(mServer.port()).arg("5.4.1.24");
    // Blank lines, spaces, the name's prefix and ".exe" all have to go, leaving 5.4.2.0.
    QTest::newRow("installer name with blank lines")
        << QByteArray("\n\n  setup_OrvexStudio5.4.2.0.exe \n")
        << QStringLiteral("Latest Available Version: 5.4.2.0") + link.arg(mServer.port()).arg("5.4.2.0");
    QTest::newRow("same") << QByteArray("5.4.1.23") << QStringLiteral("Latest Available Version: 5.4.1.23");
    QTest::newRow("older") << QByteArray("5.4.0.99") << QStringLiteral("Latest Available Version: 5.4.0.99");
    QTest::newRow("different length") << QByteArray("5.3") << QStringLiteral("Latest Available Version: 5.3");
    // The server still replies with status 200 here; the 404 wording is the dialog's own for an
    // answer that holds no version.
    QTest::newRow("empty") << QByteArray(" \n ") << QStringLiteral("Error 404: Latest Version Not Found");
    // The 6.0 inside the tag must not be picked out, and nothing of the reply may reach the
    // message.
    QTest::newRow("markup is not a version")
        << QByteArray("<a href=\"http://evil\">6.0</a>") << QStringLiteral("Error 404: Latest Version Not Found");
    QTest::newRow("html page") << QByteArray("<html><body>Not here</body></html>")
                               << QStringLiteral("Error 404: Latest Version Not Found");
    QTest::newRow("oversized") << QByteArray(4096, '7') << QStringLiteral("Error 404: Latest Version Not Found");
}

void TestVersionCheck::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QSettings().setValue(CheckForUpdateDialog::serverUrlSettingKey(),
                         QStringLiteral("http://127.0.0.1:%1").arg(mServer.port()));
    mServer.body = body;
    // Cleared so that the comparison below proves exactly one request for this row.
    mServer.paths.clear();
    CheckForUpdateDialog dialog;
    // Attaching the spy after construction misses nothing, because the server can answer only once
    // wait() runs the event loop.
    QSignalSpy handled(&dialog, &CheckForUpdateDialog::answerHandled);
    QVERIFY(dialog.isWaiting());
    QVERIFY(handled.wait(5000));
    QCOMPARE(dialog.messageText(), message);
    QVERIFY(!dialog.isWaiting());
    // The bar is full only when a version was read.
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("pb_Progress"));
    QCOMPARE(bar->value() == bar->maximum(), message.startsWith(QStringLiteral("Latest Available Version")));
    QCOMPARE(mServer.paths, QStringList{QStringLiteral("/cgi-bin/getLatestVersion.py")});
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lb_Version"))->text(), QStringLiteral("5.4.1.23"));
}

void TestVersionCheck::serverSettingMustBeHttpsOrLoopback_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted");
    // An empty string here means that no setting is stored at all, so the built-in address is
    // tested.
    QTest::newRow("default https") << QString() << true;
    QTest::newRow("https elsewhere") << "https://updates.example.org" << true;
    QTest::newRow("plain http elsewhere") << "http://updates.example.org" << false;
    QTest::newRow("loopback http") << "http://127.0.0.1:8080" << true;
    QTest::newRow("localhost http") << "http://localhost:8080" << true;
    QTest::newRow("file scheme") << "file:///etc" << false;
    QTest::newRow("garbage") << "::not a url::" << false;
}

void TestVersionCheck::serverSettingMustBeHttpsOrLoopback()
{
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    QSettings settings;
    if (setting.isEmpty())
        settings.remove(CheckForUpdateDialog::serverUrlSettingKey());
    else
        settings.setValue(CheckForUpdateDialog::serverUrlSettingKey(), setting);
    // A refused setting shows up as an invalid URL.
    QCOMPARE(CheckForUpdateDialog::configuredServer().isValid(), accepted);
}

void TestVersionCheck::noServerIsAQuietFailure()
{
    // A port nobody listens on: the refusal is shown in the dialog, the button retries.
    QTcpServer probe;
    // Listening briefly finds a port that is free; once closed, a connection to it is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QSettings().setValue(CheckForUpdateDialog::serverUrlSettingKey(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    CheckForUpdateDialog dialog;
    QSignalSpy handled(&dialog, &CheckForUpdateDialog::answerHandled);
    QVERIFY(handled.wait(5000));
    QCOMPARE(dialog.messageText(), QStringLiteral("There was a problem connecting to the server."));
    QVERIFY(dialog.findChild<QProgressBar*>(QStringLiteral("pb_Progress"))->value() < 1);

    // An unusable setting fails the same way, without a request.
    QSettings().setValue(CheckForUpdateDialog::serverUrlSettingKey(), QStringLiteral("http://example.org"));
    // The failure has to be signalled from the event loop: emitted inside the constructor, it
    // would come before the spy exists and the wait would time out.
    CheckForUpdateDialog refused;
    QSignalSpy refusedHandled(&refused, &CheckForUpdateDialog::answerHandled);
    QVERIFY(refusedHandled.wait(5000));
    QCOMPARE(refused.messageText(), QStringLiteral("There was a problem connecting to the server."));
    QVERIFY(refused.findChild<QProgressBar*>(QStringLiteral("pb_Progress"))->value() < 1);
}

QTEST_MAIN(TestVersionCheck)
#include "test_versioncheck.moc"
