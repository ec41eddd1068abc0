#include "cmosryz/CmosRyzView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "cmosryz/CmosRyzSavingMenu.h"
#include "pulsegen/ZEKAChannelWidget.h"

CmosRyzView::CmosRyzView(ZEKADeviceDescription info, QWidget* parent)
    : QWidget(parent), firmwareInfo(info), globalSettings(new ZEKAGlobalSettings())
{
    setObjectName(QStringLiteral("CmosRyzView"));
    auto* layout = new QVBoxLayout(this);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("lb_status"));
    layout->addWidget(status);
    dockLayout = new QVBoxLayout();
    layout->addLayout(dockLayout);
    layout->addStretch();
    savingMenu = new CmosRyzSavingMenu(this);
    connect(savingMenu, &CmosRyzSavingMenu::sendSavingProperties, this, &CmosRyzView::sendSavingProperties);
    connect(this, &CmosRyzView::incrementIdxForFileName, savingMenu, &CmosRyzSavingMenu::incrementFileIndex);
    refreshStatus();
}

CmosRyzView::~CmosRyzView() = default;

QSharedPointer<SavingProperties> CmosRyzView::getSavingProperties() const
{
    return savingMenu->getSavingProperties();
}

QString CmosRyzView::getBasePath() const
{
    const auto p = getSavingProperties();
    return QStringLiteral("%1/%2_%3").arg(p->folder, p->fileName).arg(p->fileIndex);
}

QList<ZEKAChannelWidget*> CmosRyzView::getChannelDocks() const
{
    QList<ZEKAChannelWidget*> list;
    for (const auto& dock : docks)
        if (dock)
            list << dock.data();
    return list;
}

QStringList CmosRyzView::getChannelDockTitles() const
{
    QStringList titles;
    for (ZEKAChannelWidget* dock : getChannelDocks())
        titles << dock->windowTitle();
    return titles;
}

QStringList CmosRyzView::getVideoTabNames() const
{
    QStringList names;
    const int tabs = cmosSettings ? cmosSettings->getNbOfVideoTabs() : 0;
    for (int i = 0; i < tabs; ++i)
        names << tr("Video %1").arg(i + 1);
    return names;
}

void CmosRyzView::addCameraSerials(const QStringList& serials)
{
    cameraSerials = serials;
    refreshStatus();
}

void CmosRyzView::clearSerials()
{
    cameraSerials.clear();
    refreshStatus();
}

void CmosRyzView::emitSavingProperties()
{
    savingMenu->sendCurrentProperties();
    emit verifyTempFile();
}

void CmosRyzView::applyCmosSettings(QSharedPointer<CmosRyzSettings> settings)
{
    cmosSettings = settings;
    if (!settings)
        return;
    const QStringList serials = settings->getCameraSerials();
    const QVector<double> e = settings->getExposures();
    const QVector<double> g = settings->getGains();
    for (int i = 0; i < serials.size(); ++i) {
        if (i < e.size())
            exposures.insert(serials.at(i), e.at(i));
        if (i < g.size())
            gains.insert(serials.at(i), g.at(i));
    }
    refreshStatus();
}

void CmosRyzView::loadCmosSettings(QSharedPointer<CmosRyzSettings> settings)
{
    configuring = true;
    applyCmosSettings(settings);
}

void CmosRyzView::emitCameraSettings()
{
    for (const QString& serial : qAsConst(cameraSerials)) {
        if (exposures.contains(serial))
            emit exposureChanged(exposures.value(serial), serial);
        if (gains.contains(serial))
            emit gainChanged(gains.value(serial), serial);
    }
}

void CmosRyzView::refreshRois(bool keep)
{
    keepRois = keep;
}

void CmosRyzView::showData(QSharedPointer<CmosRyzData> data)
{
    if (!data || data->isBlank())
        return;
    shown[data->getVideoIndex()] += 1;
    lastShownData.insert(data->getVideoIndex(), data);
}

void CmosRyzView::updateChannelStates(QList<QSharedPointer<ZEKASettings>> channels)
{
    channelStates = channels;
}

void CmosRyzView::openChannelConfiguration(QList<QSharedPointer<ZEKASettings>> channels)
{
    channelStates = channels;
}

void CmosRyzView::onStartRecordingClicked(bool isStarted)
{
    // Every recording gets a temporary file of its own.
    if (isStarted && recordingEnabled)
        emit verifyTempFile();
    emit startPressed(isStarted, recordingEnabled);
}

void CmosRyzView::onLoadedRois(QVector<QVector<Contour>> rois, QStringList roiNames)
{
    Q_UNUSED(rois)
    emit roiNameChange(roiNames);
}

ZEKAChannelWidget* CmosRyzView::dockFor(const QSharedPointer<ZEKASettings>& settings)
{
    const int index = settings->getChannelIndex();
    ZEKAChannelWidget* dock = docks.value(index);
    if (!dock) {
        dock = new ZEKAChannelWidget(firmwareInfo, globalSettings, this);
        dockLayout->addWidget(dock);
        docks.insert(index, dock);
        connect(dock, &ZEKAChannelWidget::sendDeleteChannelWidget, this, &CmosRyzView::sendDeleteSettingsToModel);
        connect(dock, &ZEKAChannelWidget::sendEditedSettingsToModel, this, &CmosRyzView::sendEditedSettingsToModel);
        connect(dock, &ZEKAChannelWidget::sendStartChannel, this, &CmosRyzView::sendStartChannel);
    }
    return dock;
}

void CmosRyzView::onNewZEKASettingReceived(QSharedPointer<ZEKASettings> settings,
                                           QSharedPointer<QCPGraphDataContainer> container)
{
    onApplySettingReceived(settings, container);
}

void CmosRyzView::onApplySettingReceived(QSharedPointer<ZEKASettings> settings,
                                         QSharedPointer<QCPGraphDataContainer> container)
{
    if (!settings || settings->getChannelIndex() < 0 || settings->getChannelIndex() > 7)
        return;
    ZEKAChannelWidget* dock = dockFor(settings);
    dock->setSettings(settings);
    if (container)
        dock->setGraphData(container);
}

void CmosRyzView::refreshStatus()
{
    status->setText(tr("NQL Driver: %1 camera(s)%2")
                        .arg(cameraSerials.size())
                        .arg(cmosSettings ? tr(", preset %1 at %2 Hz")
                                                .arg(cmosSettings->getSettingPreset())
                                                .arg(cmosSettings->getSamplingRate())
                                          : QString()));
}
