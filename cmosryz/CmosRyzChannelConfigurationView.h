#pragma once

#include <QDialog>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzSettingsWidget.h"
#include "pulsesettings/ZEKASettings.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabWidget;

// The dialog that frames the photometry settings form: it keeps what the view hands it until
// the form exists, passes it on, and relays the form's preview poll and the OK / Apply clicks.
class CmosRyzChannelConfigurationView : public QDialog
{
    Q_OBJECT

public:
    struct Ui
    {
        QListWidget* lw_content = nullptr;
        QTabWidget* tabWidget = nullptr;
        QWidget* tab = nullptr;
        QScrollArea* scrollArea = nullptr;
        QWidget* scrollAreaWidgetContents = nullptr;
        QLabel* statusIcon = nullptr;
        QLabel* statusBar = nullptr;
        QPushButton* pb_ok = nullptr;
        QPushButton* pb_cancel = nullptr;
        QPushButton* pb_apply = nullptr;
    };

    explicit CmosRyzChannelConfigurationView(QWidget* parent = nullptr);
    ~CmosRyzChannelConfigurationView() override;

    // Creates the form once; later calls change nothing.
    void createSettingsWidget();
    void setCameraSerials(QStringList serials);
    void clearSerials();
    void setSettings(QSharedPointer<CmosRyzSettings> value);
    // Needs the form (createSettingsWidget).
    void setChannelStates(QList<nsZEKA::ZEKAChannelState> states);
    QSharedPointer<CmosRyzSettings> getSettings() const;
    void updatePreview(QSharedPointer<ZEKASettings> settings);

    QSharedPointer<CmosRyzSettingsWidget> getSettingsWidget() const { return settingsWidget; }
    const Ui& ui() const { return *form; }

signals:
    void applyClicked();
    void pollForPreview();

private slots:
    void onAcceptClicked();
    void onApplyClicked();

private:
    void buildForm();

    Ui* form = nullptr;
    QSharedPointer<CmosRyzSettingsWidget> settingsWidget;
    QStringList cameraSerials;
    QSharedPointer<CmosRyzSettings> settings;
};
