/*
 * Fetches a short version text over the network, compares it with the running version and shows
 * the result with a download link if it is newer. A check starts on construction and again at each
 * button click; the reply comes back later through the network manager's finished signal. Each
 * reply's outcome reaches the user through showMessage, which also emits answerHandled. The
 * progress bar doubles as state: a maximum of 0 means that a request is under way.
 */
#include "app/CheckForUpdateDialog.h"
#include "ui_CheckForUpdateDialog.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>

#include "common/Constants.h"
#include "app/ShellTexts.h"
#include "common/LogCategories.h"

namespace {
// A version answer is a few bytes; anything longer is not one.
constexpr qint64 kMaxAnswerBytes = 256;
// No network must not leave the dialog waiting for ever.
constexpr int kTransferTimeoutMs = 10000;
} // namespace

CheckForUpdateDialog::CheckForUpdateDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CheckForUpdateDialog), mCurrentVersion(softwareVersion)
{
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
    ui->setupUi(this);

    // With an unusable setting both addresses stay empty. The check below still runs and ends in
    // the connection message.
    const QUrl server = configuredServer();
    if (server.isValid()) {
        const QString base = server.toString(QUrl::StripTrailingSlash);
        mVersionScriptUrl = base + QStringLiteral("/cgi-bin/getLatestVersion.py");
        mInstallerBaseUrl = base + QStringLiteral("/downloads/software/official/setup_OrvexStudio");
    }

    ui->lb_Version->setText(mCurrentVersion);
    connect(ui->bb_Find_Latest, &QPushButton::clicked, this, &CheckForUpdateDialog::checkServerVersion);
    mNetworkManager = new QNetworkAccessManager(this);
    connect(mNetworkManager, &QNetworkAccessManager::finished, this, &CheckForUpdateDialog::getServerResponse);
    ui->lb_Message_Output->setText(QString());
    ui->pb_Progress->setMaximum(1);
    ui->pb_Progress->setValue(0);
    // Comes last because it needs the network manager, its connection and the script address set
    // up above.
    checkServerVersion();
}

CheckForUpdateDialog::~CheckForUpdateDialog()
{
    delete ui;
}

QString CheckForUpdateDialog::serverUrlSettingKey()
{
    return QStringLiteral("versionCheck/serverUrl");
}

QString CheckForUpdateDialog::defaultServerUrl()
{
    return makerWebSite;
}

QUrl CheckForUpdateDialog::configuredServer()
{
    QSettings settings;
    const QUrl url(settings.value(serverUrlSettingKey(), defaultServerUrl()).toString(), QUrl::StrictMode);
    // A text can parse as a valid URL and still name no server, for example a bare path, so the
    // host is tested too.
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    if (url.scheme() == QLatin1String("https"))
        return url;
    const QHostAddress host(url.host());
    const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    if (url.scheme() == QLatin1String("http") && loopback)
        return url;
    return QUrl();
}

void CheckForUpdateDialog::checkServerVersion()
{
    // A range of 0 to 0 makes the bar show a busy animation, and isWaiting() reads the same value.
    ui->pb_Progress->setMaximum(0);
    ui->pb_Progress->setValue(-1);
    QNetworkRequest request{QUrl(mVersionScriptUrl)};
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects are followed, but not from HTTPS down to HTTP, which would undo the rule of
    // configuredServer().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // An unusable server setting gives an invalid URL: the reply fails at once and the
    // user sees the connection message.
    mNetworkManager->get(request);
}

QString CheckForUpdateDialog::versionFromAnswer(const QByteArray& answer)
{
    // Accepts a bare version or an installer file name: "setup_OrvexStudio2.1.0.exe" with a line
    // end becomes "2.1.0". Whatever is left must be digits and single dots from start to end, so
    // "2.1.0 beta" gives an empty string.
    QString text = QString::fromUtf8(answer).simplified();
    text.remove(QStringLiteral(".exe"));
    text.remove(QStringLiteral("setup_OrvexStudio"));
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return versionPattern.match(text).hasMatch() ? text : QString();
}

bool CheckForUpdateDialog::isNewerVersion(const QString& current, const QString& latest)
{
    const QStringList ours = current.split(QLatin1Char('.'));
    const QStringList theirs = latest.split(QLatin1Char('.'));
    if (ours.size() != theirs.size() || ours.isEmpty())
        return false;
    // The first part that differs decides, and parts compare as numbers: from 2.9.1 to 2.10.0 is
    // newer, since 10 > 9. Equal versions run through the loop and give false.
    for (int i = 0; i < ours.size(); ++i) {
        const int a = ours[i].toInt();
        const int b = theirs[i].toInt();
        if (b > a)
            return true;
        if (b < a)
            return false;
    }
    return false;
}

void CheckForUpdateDialog::getServerResponse(QNetworkReply* reply)
{
    // Empty until a version was read: a full bar after a failure would look like success.
    ui->pb_Progress->setMaximum(1);
    ui->pb_Progress->setValue(0);
    if (!reply)
        return;
    // The manager leaves finished replies to the receiver. Deletion is deferred because the reply
    // is still in use below and in the signal that led here.
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcApp) << Q_FUNC_INFO << reply->errorString();
        showMessage(tr("There was a problem connecting to the server."));
        return;
    }
    // Reading one byte past the limit tells an overlong answer from one that just fits: 256 bytes
    // are parsed, while 257 are turned down without reading the rest.
    const QByteArray body = reply->read(kMaxAnswerBytes + 1);
    if (QString::fromUtf8(body).simplified().isEmpty()) {
        showMessage(tr("Error 404: Latest Version Not Found"));
        return;
    }
    const QString version = body.size() > kMaxAnswerBytes ? QString() : versionFromAnswer(body);
    if (version.isEmpty()) {
        // Whatever the server sent, it is not a version: nothing of it is shown or linked.
        showMessage(tr("Error 404: Latest Version Not Found"));
        return;
    }
    mLatestVersion = version;
    QString text = tr("Latest Available Version: ") + mLatestVersion.toHtmlEscaped();
    // The link joins the version to the installer's base name, so 2.1.0 leads to
    // setup_OrvexStudio2.1.0.exe, the same form that versionFromAnswer() takes apart.
    if (isNewerVersion(mCurrentVersion, mLatestVersion)) {
        text += QStringLiteral("<br/><nobr><a href=\"%1%2.exe\" style=\"color:#3498db\">%3</a></nobr>")
                    .arg(mInstallerBaseUrl, mLatestVersion, tr("Get latest version here"));
    }
    ui->pb_Progress->setValue(1);
    showMessage(text);
}

void CheckForUpdateDialog::showMessage(const QString& text)
{
    if (ui->pb_Progress->maximum() == 0) {
        // A failure before any request (an unusable server setting): the bar stops, empty.
        ui->pb_Progress->setMaximum(1);
        ui->pb_Progress->setValue(0);
    }
    // Set before the signal, so that a listener can read the outcome with messageText().
    ui->lb_Message_Output->setText(text);
    emit answerHandled();
}

QString CheckForUpdateDialog::messageText() const
{
    return ui->lb_Message_Output->text();
}

bool CheckForUpdateDialog::isWaiting() const
{
    return ui->pb_Progress->maximum() == 0;
}
