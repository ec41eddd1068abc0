#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class CheckForUpdateDialog;
}

// Asks the maker's server for the latest version of the program and, when it is newer
// than this one, offers a link to its installer.
//
// The server address is a setting ("versionCheck/serverUrl"); it must be HTTPS, except
// for a server on this machine (loopback), which may be plain HTTP.
class CheckForUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CheckForUpdateDialog(QWidget* parent = nullptr);
    ~CheckForUpdateDialog() override;

    // Is `latest` newer than `current`? Dot-separated decimal parts, compared in order;
    // lists of different lengths are never newer.
    static bool isNewerVersion(const QString& current, const QString& latest);
    // The version text of a server answer, or an empty string when it is no version.
    static QString versionFromAnswer(const QByteArray& answer);

    static QString serverUrlSettingKey();
    static QString defaultServerUrl();
    // The configured server, or an empty URL when the setting is not an acceptable address.
    static QUrl configuredServer();

    QString messageText() const;
    QString latestVersion() const { return mLatestVersion; }
    bool isWaiting() const;

signals:
    void answerHandled();

public slots:
    void checkServerVersion();
    void getServerResponse(QNetworkReply* reply);

private:
    void showMessage(const QString& text);

    Ui::CheckForUpdateDialog* ui;
    QNetworkAccessManager* mNetworkManager = nullptr;
    QString mVersionScriptUrl;
    QString mInstallerBaseUrl;
    QString mCurrentVersion;
    QString mLatestVersion;
};
