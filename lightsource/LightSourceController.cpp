#include "lightsource/LightSourceController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "common/Prompt.h"
#include "common/constants/ConsoleConstants.h"
#include "datafile/DiskForecast.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingLag.h"
#include "lightsource/HDF5LightSourceManager.h"
#include "lightsource/LightSourceChannels.h"
#include "lightsource/LightSourceView.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "platform/qtawesome/QtAwesome.h"
#include "common/HandOver.h"
#include "usb/BoxCodes.h"

namespace {
// Shortest reply that carries every byte read for each code.
int minimumReplyLength(int code)
{
    switch (code) {
    case nsBoxCodes::lightsource::kModeReply:
    case nsBoxCodes::lightsource::kTriggerStatus:
    case nsBoxCodes::lightsource::kInterlock:
        return 3;
    case nsBoxCodes::lightsource::kCurrentReply:
        return 5;
    case nsBoxCodes::lightsource::kTemperature:
        return 9;
    case nsBoxCodes::handshake::kChannelId:
    case nsBoxCodes::lightsource::kEepromLightType:
        return 10;
    case nsBoxCodes::lightsource::kYagDriverVersion:
        return 7;
    default:
        return -1; // ignored
    }
}

int fullScaleOf(int lightType)
{
    return nsLightSources::lightTypeFullScale.value(lightType, 0);
}

bool isGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

LightSourceController::LightSourceController(bool hasExtendedFeatures, QSharedPointer<LightSourceUSBEncoder> encoder,
                                             QObject* parent)
    : AbstractOptogenChannelController(nullptr), mHasExtendedFeatures(hasExtendedFeatures),
      mTabName(QStringLiteral("Light Source Driver")), mEncoder(encoder),
      mScopeBacklog(std::make_shared<SavingBacklog>(scopeBacklogFloorRows))
{
    Q_UNUSED(parent) // the tab's controller has no parent
    mScopeSaverClock.start();
    nsLightSources::registerLightSourceMetaTypes();
    qRegisterMetaType<QCPDataContainer<QCPGraphData>>("QCPDataContainer<QCPGraphData>");
    qRegisterMetaType<QCPGraphDataContainer>("QCPGraphDataContainer");
    ScopeAsyncSaver::registerMetaTypes();
    mPaceTimer = new QTimer(this);
    mPaceTimer->setSingleShot(true);
    mPaceTimer->setTimerType(Qt::PreciseTimer);
    connect(mPaceTimer, &QTimer::timeout, this, &LightSourceController::sendNextMessage);
    // Widgets belong to the GUI thread: a controller built by the device layer elsewhere gets
    // its view there, on first use.
    if (isGuiThread())
        ensureView();
}

LightSourceController::~LightSourceController()
{
    // Whatever still runs is stopped and everything queued goes out now.
    if (mView)
        mView->stopEverything();
    stopRunningOutputs(true);
    flushMessages();
    mLightChannels.clear();
    if (mView) {
        mView->disconnect(this);
        delete mView.data();
    }
    if (mSaver && !getSavingThread())
        delete mSaver;
    mEncoder.clear();
}

LightSourceView* LightSourceController::ensureView()
{
    if (mView || !isGuiThread())
        return mView;
    auto* view = new LightSourceView(mHasExtendedFeatures, nullptr);
    mView = view;
    connect(view, &LightSourceView::askForLightChannels, this, &LightSourceController::onLightChannelsRequested);
    connect(view, &LightSourceView::sendNewSettingToChannel, this, &LightSourceController::sendNewSettingToChannel);
    connect(view, &LightSourceView::sendInvalidSettingToChannel, this,
            &LightSourceController::sendInvalidSettingToChannel);
    connect(view, &LightSourceView::sendUpdatedSettingToChannel, this,
            &LightSourceController::sendUpdatedSettingToChannel);
    connect(view, &LightSourceView::sendStartStopFromChannel, this,
            &LightSourceController::onStartStopFromChannelViewReceived);
    connect(view, &LightSourceView::askLoadHDF5Configuration, this, &LightSourceController::loadHDF5Configuration);
    connect(view, &LightSourceView::askLoadHDF5ConfigurationFromFile, this,
            &LightSourceController::loadHDF5ConfigurationFromFile);
    connect(view, &LightSourceView::askSaveHDF5Configuration, this, &LightSourceController::saveHDF5Configuration);
    connect(view, &LightSourceView::exportData, this, &LightSourceController::exportData);
    connect(view, &LightSourceView::recordToggled, this, &LightSourceController::recordToggled);
    connect(view, &LightSourceView::sendSamplingRate, this, &LightSourceController::receiveSamplingRate);
    connect(view, &LightSourceView::viewDestroyed, this, &LightSourceController::resetView);
    connect(view, &LightSourceView::askForYagVersion, this, &LightSourceController::askForYagVersion);
    // A scope's Record asks whether the disk lasts the set hours at the scope's rate.
    view->setScopeRecordStartCheck([self = QPointer<LightSourceController>(this)](const QString& folder) {
        if (!self)
            return true;
        self->registerScopeWithForecast(folder);
        return DiskForecast::instance().confirmStart(self->mView, {self->scopeForecastKey()});
    });

    connect(this, &LightSourceController::sendSettingToView, view, &LightSourceView::onNewSettingReceived);
    connect(this, &LightSourceController::sendNewModeToView, view, &LightSourceView::onNewModeReceived);
    connect(this, &LightSourceController::sendNewCurrentToView, view, &LightSourceView::onNewCurrentReceived);
    connect(this, &LightSourceController::sendInterLockStatusToView, view, &LightSourceView::onInterLockStatusReceived);
    connect(this, &LightSourceController::sendYAGTemperatureToView, view, &LightSourceView::onYAGTemperatureReceived);
    connect(this, &LightSourceController::sendTriggerStatusToView, view, &LightSourceView::onTriggerStatusReceived);
    connect(this, &LightSourceController::sendNewEEPROMStatusToView, view,
            &LightSourceView::onNewEEPROMStatusReceived);
    view->setLightChannels(mLightChannels);
    if (mIsInterlockBroken)
        view->onInterLockStatusReceived(true);
    return view;
}

void LightSourceController::resetView()
{
    mView = nullptr;
}

// ---- channels ------------------------------------------------------------------------------

void LightSourceController::addChannel(nsLightSources::ChannelInfo info, int numberOfChannels)
{
    auto channel = createLightSourceChannel(info, numberOfChannels);
    if (!channel)
        return;
    // The box's own index of each input (scope inputs count on after the light channels).
    for (const auto& known : qAsConst(mChannels)) {
        if (known.channelIndex == info.channelIndex)
            return;
    }
    // Replies may be handled on the device layer's thread; the channel lives with the
    // controller, where its views connect to it.
    channel->moveToThread(thread());
    mChannels.append(info);
    mLightChannels.append(channel);
    auto* c = channel.data();
    connect(this, &LightSourceController::sendNewSettingToChannel, c, &LightSourceChannel::onNewSettingReceived);
    connect(this, &LightSourceController::sendInvalidSettingToChannel, c,
            &LightSourceChannel::onInvalidSettingReceived);
    connect(this, &LightSourceController::sendUpdatedSettingToChannel, c,
            &LightSourceChannel::onUpdatedSettingReceived);
    connect(c, &LightSourceChannel::sendNewSettingToView, this, &LightSourceController::sendSettingToView);
    connect(c, &LightSourceChannel::sendNewModeToView, this, &LightSourceController::sendNewModeToView);
    connect(c, &LightSourceChannel::sendNewCurrentValueToView, this, &LightSourceController::sendNewCurrentToView);
    connect(c, &LightSourceChannel::sendNewSettingForEncoding, this,
            &LightSourceController::onNewSettingForEncodingReceived);
    connect(c, &LightSourceChannel::sendNewEEPROMStatusToView, this,
            &LightSourceController::sendNewEEPROMStatusToView);
    connect(c, &LightSourceChannel::settingLimited, this, &LightSourceController::reportLimited);
    channel->reinitialize();
    if (mView)
        mView->setLightChannels(mLightChannels);
    sendMessages({LightSourceUSBEncoder::encodeInterlockQuery()});
    mTabName = lightSourceDriverName(mLightChannels);
}

void LightSourceController::askChannelInformation()
{
    // The device layer calls from its own thread; the channels and the queue live in this one.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, handOver::posted([this] { askChannelInformation(); }), Qt::QueuedConnection);
        return;
    }
    if (!mEncoder)
        return;
    QList<QVector<quint8>> queries;
    for (const auto& channel : qAsConst(mLightChannels)) {
        if (channel->getGeneralType() != 4)
            queries.append(mEncoder->encodeChannelInfoQuery(channel->getSettings()));
    }
    sendMessages(queries);
}

void LightSourceController::askChannelInformation(const QSharedPointer<LightSourceChannel>& channel)
{
    if (mEncoder && channel && channel->getGeneralType() != 4)
        sendMessages({mEncoder->encodeChannelInfoQuery(channel->getSettings())});
}

int LightSourceController::getChannelCount()
{
    int count = 0;
    for (const auto& channel : qAsConst(mLightChannels))
        count += channel->getGeneralType() != 4 ? 1 : 0;
    return count;
}

QSharedPointer<LightSourceChannel> LightSourceController::channelFor(const nsLightSources::Settings& settings) const
{
    for (const auto& channel : mLightChannels) {
        if (channel->getChannelIndex() == settings.channelIndex && channel->getLightType() == settings.lightType)
            return channel;
    }
    return {};
}

void LightSourceController::sendDriverParameter(int parameter, int value, bool skip)
{
    if (skip)
        return;
    const auto msg = LightSourceUSBEncoder::encodeDriverParameter(parameter, value);
    if (!msg.isEmpty())
        emit writeUsbSignal(msg);
}

void LightSourceController::activateExternalChannel(int channelIndex)
{
    if (auto* view = ensureView())
        view->activateExternalChannel(channelIndex);
}

void LightSourceController::deactivateExternalChannel(int channelIndex)
{
    if (auto* view = ensureView())
        view->deactivateExternalChannel(channelIndex);
    // Without a view the stop still reaches the box.
    for (const auto& channel : qAsConst(mLightChannels)) {
        const auto s = channel->getSettings();
        if (channel->isStarted() && s.channelIndex == channelIndex && s.mode == nsLightSources::ModeExternalControl &&
            !mView) {
            channel->setStarted(false);
            sendMessages({LightSourceUSBEncoder::encodeStop(s)});
        }
    }
}

// ---- encoding and pacing -------------------------------------------------------------------

void LightSourceController::onNewSettingForEncodingReceived(nsLightSources::Settings settings,
                                                            nsLightSources::UpdateTypes updateType)
{
    if (!mEncoder || settings.lightType == 15)
        return;
    LightSourceUSBEncoder::Report report;
    auto messages = mEncoder->encodeSettingUpdate(settings, updateType, &report);
    // The mode command of a continuous, external or sequence mode arms or lights the channel
    // (for continuous wave it is byte for byte the start): it goes out with the start only,
    // and to a running channel only while starts are allowed. Off and the externally driven
    // mode start nothing and keep it, so the box always knows a channel is off.
    const auto channel = channelFor(settings);
    const bool mayArm = channel && channel->isStarted() && !startsBlocked();
    if (!mayArm && modeArmsOutput(settings.mode)) {
        for (int i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).value(0) == modeCommandCode)
                messages.removeAt(i);
        }
    }
    for (const auto& text : qAsConst(report.clampedCurrents)) {
        qWarning().noquote() << "Light source:" << text;
        emit statusChanged(text, 5000);
    }
    if (report.isRefused()) {
        qWarning().noquote() << "Light source:" << report.refusal;
        emit statusChanged(report.refusal, 5000);
    }
    sendMessages(messages);
}

void LightSourceController::sendMessages(const QList<QVector<quint8>>& messages)
{
    for (const auto& msg : messages) {
        if (!msg.isEmpty())
            mQueue.append(msg);
    }
    if (mQueue.isEmpty())
        return;
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "sendNextMessage", Qt::QueuedConnection);
        return;
    }
    if (mPaceTimer->isActive())
        return;
    // Each message leaves at least 5 ms after the one before; the first of a list waits too.
    const qint64 since = mSinceLastSend.isValid() ? mSinceLastSend.elapsed() : pacingMs;
    if (since >= pacingMs)
        sendNextMessage();
    else
        mPaceTimer->start(int(pacingMs - since));
}

void LightSourceController::sendNextMessage()
{
    if (mQueue.isEmpty() || mPaceTimer->isActive())
        return;
    if (mSinceLastSend.isValid() && mSinceLastSend.elapsed() < pacingMs) {
        mPaceTimer->start(int(pacingMs - mSinceLastSend.elapsed()));
        return;
    }
    const auto msg = mQueue.takeFirst();
    mSinceLastSend.start();
    emit writeUsbSignal(msg);
    if (!mQueue.isEmpty())
        mPaceTimer->start(pacingMs);
}

void LightSourceController::flushMessages()
{
    mPaceTimer->stop();
    while (!mQueue.isEmpty())
        emit writeUsbSignal(mQueue.takeFirst());
    mSinceLastSend.start();
}

// ---- start and stop ------------------------------------------------------------------------

void LightSourceController::onStartStopFromChannelViewReceived(nsLightSources::Settings settings, bool isStarted)
{
    QList<QVector<quint8>> messages;
    const auto channel = channelFor(settings);
    if (isStarted) {
        if (settings.generalType != 4 && startsBlocked()) {
            emit statusChanged(tr("Light source: start refused, the interlock is open or the Ce:YAG temperature is "
                                  "out of range"),
                               5000);
            return;
        }
        // A dock's copy of a setting may predate the box's report: the box's limits hold.
        if (channel) {
            QStringList changes;
            settings = channel->withBoxLimits(settings, &changes);
            for (const auto& text : qAsConst(changes))
                reportLimited(text);
        }
        LightSourceUSBEncoder::Report report;
        messages = mEncoder ? mEncoder->encodeStart(settings, &report) : QList<QVector<quint8>>();
        // The mode travels with the start: a start list that does not carry it (the pulse
        // sequences) gets it first.
        if (mEncoder && !report.isRefused() && modeArmsOutput(settings.mode)) {
            bool carriesMode = false;
            for (const auto& msg : qAsConst(messages))
                carriesMode = carriesMode || msg.value(0) == modeCommandCode;
            if (!carriesMode) {
                const auto mode = mEncoder->encodeMode(settings, &report);
                if (mode.isEmpty())
                    messages.clear();
                else
                    messages.prepend(mode);
            }
        }
        if (report.isRefused())
            emit statusChanged(report.refusal, 5000);
        for (const auto& text : qAsConst(report.clampedCurrents))
            emit statusChanged(text, 5000);
        if (settings.generalType == 4) {
            mRawSamples = 0;
            mGroupFirst = 0;
            mValueSum = 0;
            mSampleCount = 0;
            mScopePacketsDropped = 0;
            mFirstScopeDrop.clear();
        }
        emit startSignal(true);
    } else {
        messages = {LightSourceUSBEncoder::encodeStop(settings)};
        emit stopSignal(true);
    }
    if (channel)
        channel->setStarted(isStarted);
    sendMessages(messages);
    if (!isStarted && settings.generalType == 4 && mIsRecording)
        closeRecording();
}

void LightSourceController::stopRunningOutputs(bool includeExternal)
{
    for (const auto& channel : qAsConst(mLightChannels)) {
        if (!channel->isStarted())
            continue;
        const auto s = channel->getSettings();
        if (!includeExternal && s.mode == nsLightSources::ModeExternalControl)
            continue;
        channel->setStarted(false);
        sendMessages({LightSourceUSBEncoder::encodeStop(s)});
    }
}

void LightSourceController::start(bool synchro)
{
    Q_UNUSED(synchro)
    if (auto* view = ensureView())
        view->onStartAllToggled(true);
}

void LightSourceController::stop(bool isClosing)
{
    if (auto* view = ensureView()) {
        if (isClosing)
            view->stopEverything();
        else
            view->onStartAllToggled(false);
    }
    // Outputs the docks did not account for (the view gone, a dock refused) stop too.
    stopRunningOutputs(isClosing);
    if (isClosing)
        flushMessages();
}

void LightSourceController::startAll()
{
    start(false);
}

void LightSourceController::stopAll()
{
    stop(false);
}

bool LightSourceController::isStarted()
{
    for (const auto& channel : qAsConst(mLightChannels)) {
        if (channel->isStarted())
            return true;
    }
    return false;
}

// ---- replies -------------------------------------------------------------------------------

void LightSourceController::handleReceivedMessage(const quint8* msg, uchar length)
{
    if (!msg)
        return;
    QVector<quint8> copy(length);
    std::copy(msg, msg + length, copy.begin());
    emit replyReceived(copy);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "handleReply", Qt::QueuedConnection, Q_ARG(QVector<quint8>, copy));
        return;
    }
    handleReply(copy);
}

void LightSourceController::handleReply(QVector<quint8> msg)
{
    if (msg.size() < 2)
        return;
    const int code = msg.at(0);
    const int index = msg.at(1);
    const int needed = minimumReplyLength(code);
    if (needed < 0 || msg.size() < needed)
        return;
    if (index >= mLightChannels.size())
        return;
    const auto channel = mLightChannels.at(index);
    const quint8* b = msg.constData();
    switch (code) {
    case nsBoxCodes::lightsource::kModeReply:
        channel->onModeReceivedFromDriver(b[2]);
        break;
    case nsBoxCodes::lightsource::kCurrentReply:
        channel->onCurrentReceivedFromDriver(qFromLittleEndian<quint16>(b + 2), b[4] != 0);
        break;
    case nsBoxCodes::lightsource::kTriggerStatus:
        emit sendTriggerStatusToView(b[2] != 0, index);
        break;
    case nsBoxCodes::lightsource::kTemperature: {
        float temperature = 0;
        const quint32 bits = qFromLittleEndian<quint32>(b + 2);
        std::memcpy(&temperature, &bits, sizeof(temperature));
        mTemperatureStatus = b[8];
        emit sendYAGTemperatureToView(double(temperature), index, b[8]);
        // Too hot, too cold or the Ce:YAG driver gone: nothing may stay lit.
        if (mTemperatureStatus == 1 || mTemperatureStatus == 2)
            stopRunningOutputs(true);
        break;
    }
    case nsBoxCodes::handshake::kChannelId: {
        int maxCurrent = qFromLittleEndian<quint16>(b + 8);
        if (maxCurrent == 0)
            maxCurrent = fullScaleOf(channel->getLightType());
        takeReportedLimit(channel, maxCurrent);
        // A wavelength or power no head has keeps what was shown.
        const auto shown = channel->getSettings();
        QStringList notes;
        const auto taken = LightSourceChannel::plausibleHead(
            channel->getLightType(), channel->getChannelIndex(),
            {0, qFromLittleEndian<quint16>(b + 4), qFromLittleEndian<quint16>(b + 6)}, {0, shown.wavelength, shown.maxPower},
            &notes);
        channel->setWavelength(taken.wavelength);
        channel->setMaxPower(taken.maxPower);
        for (const QString& note : qAsConst(notes))
            reportLimited(note);
        break;
    }
    case nsBoxCodes::lightsource::kInterlock:
        mIsInterlockBroken = b[2] != 0;
        emit sendInterLockStatusToView(mIsInterlockBroken);
        if (mIsInterlockBroken)
            stopRunningOutputs(true);
        break;
    case nsBoxCodes::lightsource::kEepromLightType: {
        int type = 0;
        if (b[2] != 0) {
            const QString text = QString::number(qFromLittleEndian<qint32>(b + 4));
            type = text.startsWith(QLatin1Char('-')) ? -1 : text.at(0).digitValue();
        }
        // Another head than the one reported before: its limits are its own, so what the box
        // said of the old head no longer holds, and the channel's information is asked again.
        const qint64 head = b[2] == 0 ? 0 : (qint64(1) << 32) | qFromLittleEndian<quint32>(b + 4);
        if (channel->isNewHead(head)) {
            channel->startNewHead();
            askChannelInformation(channel);
        }
        channel->setEPROMLightType(nsLightSources::EPROMLightType(type));
        const int maxCurrent = qFromLittleEndian<quint16>(b + 8);
        if (maxCurrent > 10)
            takeReportedLimit(channel, maxCurrent);
        break;
    }
    case nsBoxCodes::lightsource::kYagDriverVersion: {
        if (auto* yag = qobject_cast<YAGChannel*>(channel.data()))
            yag->setVersionText(b[5] == 0 ? QString() : QStringLiteral("%1.%2").arg(b[5]).arg(b[6]));
        int maxCurrent = qFromLittleEndian<quint16>(b + 3);
        if (maxCurrent == 0)
            maxCurrent = fullScaleOf(channel->getLightType());
        takeReportedLimit(channel, maxCurrent);
        break;
    }
    default:
        break;
    }
}

void LightSourceController::onDriverVersionReceived(int channelIdx, int major, int minor, int sminor)
{
    mDriverVersion = {major, minor, sminor};
    if (channelIdx >= 0 && channelIdx < mLightChannels.size()) {
        const auto channel = mLightChannels.at(channelIdx);
        const int type = channel->getLightType();
        channel->onDriverVersionReceivedFromDriver(major, minor, sminor);
        // A new type starts the limit again: the box is asked for it.
        if (channel->getLightType() != type)
            askChannelInformation(channel);
    }
}

void LightSourceController::onLightChannelsRequested()
{
    if (mView)
        mView->onLightChannelsReceived(mLightChannels);
}

void LightSourceController::askForYagVersion()
{
    nsLightSources::Settings s;
    s.channelIndex = 0;
    const auto first = mEncoder ? mEncoder->encodeChannelInfoQuery(s) : QVector<quint8>{19, 0};
    s.channelIndex = 1;
    const auto second = mEncoder ? mEncoder->encodeChannelInfoQuery(s) : QVector<quint8>{19, 1};
    sendMessages({first, second});
}

// ---- tab -----------------------------------------------------------------------------------

QWidget* LightSourceController::getView(QString viewName)
{
    // The main window finds its tabs' widgets by this name.
    auto* view = ensureView();
    if (view && !viewName.isEmpty())
        view->setObjectName(viewName);
    return view;
}

QWidget* LightSourceController::getSummaryView(QString viewName)
{
    Q_UNUSED(viewName)
    return nullptr;
}

QIcon LightSourceController::getTabIcon()
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(0xF0EB) : QIcon();
}

QString LightSourceController::getTabName()
{
    return mTabName;
}

// ---- configuration -------------------------------------------------------------------------

void LightSourceController::saveHDF5Configuration()
{
    QList<nsLightSources::Settings> settings;
    for (const auto& channel : qAsConst(mLightChannels))
        settings.append(channel->getSettings());
    if (settings.isEmpty())
        return;
    HDF5LightSourceManager manager;
    connect(&manager, &HDF5Manager::statusChanged, this, &AbstractChannelController::statusChanged);
    if (manager.saveConfiguration(settings) && mView)
        manager.saveWindowState(mView->getWindowState());
}

void LightSourceController::loadHDF5Configuration()
{
    HDF5LightSourceManager manager;
    const auto settings = manager.loadConfiguration();
    loadSettings(settings, settings.isEmpty() ? QByteArray() : manager.loadWindowState());
}

void LightSourceController::loadHDF5ConfigurationFromFile(QString filename)
{
    HDF5LightSourceManager manager;
    const auto settings = manager.loadConfigurationFromFile(filename);
    loadSettings(settings, settings.isEmpty() ? QByteArray() : manager.loadWindowState());
}

void LightSourceController::takeReportedLimit(const QSharedPointer<LightSourceChannel>& channel, int reported)
{
    QStringList notes;
    const auto taken =
        LightSourceChannel::plausibleHead(channel->getLightType(), channel->getChannelIndex(), {reported, 0, 0}, {}, &notes);
    const bool held = channel->hasBoxLimit();
    const int before = channel->getBoxMaxCurrent();
    channel->setMaxCurrent(taken.maxCurrent);
    // A damaged reply can only make the head safer, never silently: the user learns why the
    // current is lower than the head's.
    if (held && channel->getBoxMaxCurrent() < before)
        notes << QStringLiteral("Ch.%1: the box now reports a limit of %2 mA, lower than the %3 mA it reported "
                                "before; %2 mA holds for this head")
                     .arg(channel->getChannelIndex() + 1)
                     .arg(channel->getBoxMaxCurrent())
                     .arg(before);
    for (const QString& note : qAsConst(notes))
        reportLimited(note);
}

void LightSourceController::reportLimited(const QString& text)
{
    qWarning().noquote() << "Light source:" << text;
    emit statusChanged(text, 5000);
}

bool LightSourceController::modeArmsOutput(int mode)
{
    return mode >= nsLightSources::ModeContinuousWave && mode <= nsLightSources::ModeComplexSequence;
}

void LightSourceController::loadSettings(const QList<nsLightSources::Settings>& settings, const QByteArray& state)
{
    if (settings.isEmpty())
        return;
    // A file's maximum current is a record of another day or another box: the box's own limit
    // holds, and the user hears of every difference.
    QStringList differences;
    for (const auto& s : settings) {
        const auto channel = channelFor(s);
        if (!channel || channel->getGeneralType() == 4 || s.maxCurrent == channel->getBoxMaxCurrent())
            continue;
        if (channel->hasBoxLimit())
            differences.append(QStringLiteral("Ch.%1: the file says %2 mA, the box %3 mA")
                                   .arg(s.channelIndex + 1)
                                   .arg(s.maxCurrent)
                                   .arg(channel->getBoxMaxCurrent()));
        else
            differences.append(QStringLiteral("Ch.%1: the file says %2 mA; the box has not reported its limit yet, "
                                              "so it gets 0 mA until it does")
                                   .arg(s.channelIndex + 1)
                                   .arg(s.maxCurrent));
    }
    if (!differences.isEmpty()) {
        qWarning().noquote() << "Light source: loaded limits differ from the box's:" << differences.join(QStringLiteral("; "));
        Prompt::Box box;
        box.icon = QMessageBox::Warning;
        box.title = QStringLiteral("Load Configuration");
        box.text = QStringLiteral("<b>The configuration's current limits are not the box's.</b>");
        box.informativeText = differences.join(QStringLiteral("<br>")) +
                              QStringLiteral("<br>The box's limits are kept; currents above them are cut.");
        Prompt::instance().box(nullptr, box);
    }
    for (const auto& s : settings) {
        emit sendNewSettingToChannel(s);
        if (mEncoder)
            sendMessages({mEncoder->encodeChannelInfoQuery(s)});
    }
    if (mView && !state.isEmpty())
        mView->restoreWindowState(state);
}

// ---- scope ---------------------------------------------------------------------------------

void LightSourceController::initAsyncSaver()
{
    if (mSaver)
        return;
    mSaver = new ScopeAsyncSaver();
    connect(mSaver, &ScopeAsyncSaver::sendEndMessage, this, &LightSourceController::endMessage, Qt::QueuedConnection);
    connect(mSaver, &ScopeAsyncSaver::statusChanged, this, &AbstractChannelController::statusChanged,
            Qt::QueuedConnection);
    connect(this, &LightSourceController::sendExportData, mSaver,
            [saver = mSaver](QCPGraphDataContainer data, QString path) { saver->exportData(data, path, true); },
            Qt::QueuedConnection);
    connect(this, &LightSourceController::sendSaveDataOverflowed, mSaver, &ScopeAsyncSaver::saveDataOverflowed,
            Qt::QueuedConnection);
    connect(this, &LightSourceController::sendAddData, mSaver, &ScopeAsyncSaver::addData, Qt::QueuedConnection);
    mSaver->setBacklog(mScopeBacklog);
    if (const auto thread = getSavingThread()) {
        connect(thread.data(), &QThread::finished, mSaver, &QObject::deleteLater);
        handOver::moveToThread(mSaver, thread.data());
    }
}

void LightSourceController::onScopeDataReceived(QVector<quint8> buf)
{
    ++mScopeBlocks;
    if (buf.isEmpty() || buf.at(0) != 6)
        return;
    mSamplePeriod = 1.0 / mScopeSamplingRate;
    processScopeData(buf);
}

void LightSourceController::onScopePacketDropped(int bytes)
{
    // The box went on sampling through the lost packet: the point being averaged ends with the
    // samples it has, and the next sample comes a packet's samples later.
    if (mSampleCount > 0)
        finishScopePoint();
    mRawSamples += scopeSamplesPerPacket;
    ++mScopePacketsDropped;
    if (mFirstScopeDrop.isEmpty())
        mFirstScopeDrop = QStringLiteral("cut short at %1 of 64 bytes").arg(bytes);
    const QString text = streamPacketsDroppedText.arg(QStringLiteral("Light source scope"))
                             .arg(mScopePacketsDropped)
                             .arg(mFirstScopeDrop);
    qWarning().noquote() << text;
    emit statusChanged(text, 0);
}

void LightSourceController::processScopeData(const QVector<quint8>& buf)
{
    // Points are stamped from the raw sample count of the 9972 Hz stream: a point averaging
    // n samples lies n raw periods after the one before, whatever rate the dock shows.
    const int factor = qMax<int>(1, mAveragingFactor);
    for (int i = 1; i < buf.size(); ++i) {
        if (mSampleCount == 0)
            mGroupFirst = mRawSamples;
        mValueSum += buf.at(i) / mScale;
        ++mSampleCount;
        if (mSampleCount >= factor || mRawSamples == 0)
            finishScopePoint();
        ++mRawSamples;
    }
}

void LightSourceController::finishScopePoint()
{
    // The point being averaged, at the time of its first raw sample, to the dock and the file.
    const double time = double(mGroupFirst) / scopeStreamRate;
    const double voltage = mValueSum / mSampleCount / 1000.0;
    if (mView)
        mView->receiveScopeData(time, voltage);
    mSampleCount = 0;
    mValueSum = 0;
    if (mIsRecording) {
        cv::Mat point(1, 2, CV_64F);
        point.at<double>(0, 0) = time;
        point.at<double>(0, 1) = voltage;
        handScopeRows(point, false);
    }
}

void LightSourceController::handScopeRows(const cv::Mat& rows, bool force)
{
    if (!mSaver) {
        if (!rows.empty())
            emit sendAddData(rows, mRecordFile);
        return;
    }
    mScopeBacklog->setRate(mScopeSamplingRate);
    if (!force && (!mSinceScopeLagChecked.isValid() || mSinceScopeLagChecked.elapsed() >= 1000)) {
        mSinceScopeLagChecked.start();
        checkScopeSavingLag();
    }
    const bool behind = !force && mScopeBacklog->isFull();
    cv::Mat handed = rows;
    if (heldScopeRows() > 0 || behind) {
        if (!rows.empty())
            mHeldScopeRows.push_back(rows);
        if (behind) {
            mScopeBacklog->countHeldBack(mScopeSaverClock.elapsed());
            return;
        }
        // Only what the bound has room for goes now (all of it at the end): the saver may
        // have taken a little while rows waited, never room for everything that waited.
        const qint64 room = force ? qint64(heldScopeRows())
                                  : std::max<qint64>(1, mScopeBacklog->maxItems() - mScopeBacklog->queuedItems());
        const int count = int(std::min<qint64>(room, heldScopeRows()));
        handed = mHeldScopeRows.rowRange(mHeldScopeFirst, mHeldScopeFirst + count).clone();
        mHeldScopeFirst += count;
        if (mHeldScopeFirst == mHeldScopeRows.rows) {
            mHeldScopeRows = cv::Mat();
            mHeldScopeFirst = 0;
        } else if (mHeldScopeFirst > mHeldScopeRows.rows / 2) {
            // What was handed leaves the front once it is the larger part: each row is
            // copied a bounded number of times.
            mHeldScopeRows = mHeldScopeRows.rowRange(mHeldScopeFirst, mHeldScopeRows.rows).clone();
            mHeldScopeFirst = 0;
        }
    }
    if (handed.empty())
        return;
    mScopeBacklog->add(handed.rows, qint64(handed.total() * handed.elemSize()));
    emit sendAddData(handed, mRecordFile);
}

void LightSourceController::checkScopeSavingLag()
{
    if (!mIsRecording)
        return;
    // A slow or hung disk: the points wait in memory, which grows while it lasts. Said past a
    // few seconds; past the backlog's bound the recording ends as the scope's own Stop ends it.
    const qint64 held = heldScopeRows();
    const qint64 heldBytes = held * qint64(2 * sizeof(double));
    const savingLag::Verdict verdict =
        savingLag::check(*mScopeBacklog, mScopeSaverClock.elapsed(), mScopeBacklog->waitingSeconds(held),
                         heldBytes + mScopeBacklog->queuedBytes(), heldBytes, &mEndingScopeForLag);
    if (!verdict.notice.isEmpty())
        emit statusChanged(verdict.notice, savingLag::noticeTimeoutMs);
    if (verdict.stopText.isEmpty())
        return;
    const QString said = verdict.stopText;
    qWarning().noquote() << said;
    QTimer::singleShot(0, this, [this, said] {
        // Stopped first: the end never waits on the message.
        if (mIsRecording) {
            if (mView)
                mView->stopScopeRecordings();
            if (mIsRecording)
                closeRecording();
        }
        emit statusChanged(said, 0);
        Prompt::warning(mView.data(), savingLag::stopTitle, said);
    });
}

void LightSourceController::receiveSamplingRate(double rate)
{
    if (!(rate > 0))
        return;
    mScopeSamplingRate = rate;
    // The rate chosen in a scope dock is the scope input's: a saved configuration keeps it.
    for (const auto& channel : qAsConst(mLightChannels)) {
        if (channel->getGeneralType() != 4)
            continue;
        auto s = channel->getSettings();
        s.samplingRate = rate;
        channel->setSettings(s);
    }
    const double factor = scopeStreamRate / rate;
    mAveragingFactor = quint16(qBound(0.0, std::trunc(factor), 65535.0));
}

QString LightSourceController::scopeForecastKey() const
{
    return mTabName + QStringLiteral(" scope");
}

void LightSourceController::registerScopeWithForecast(const QString& folder)
{
    // The disk forecast counts the scope's recording: a CSV line of time and voltage a point.
    DiskForecast& forecast = DiskForecast::instance();
    forecast.setFolder(scopeForecastKey(), folder);
    forecast.setEstimator(scopeForecastKey(), this,
                          [this] { return qint64(mScopeSamplingRate * scopeCsvBytesPerRow * 3600.0); });
}

void LightSourceController::recordToggled(QString file)
{
    // Rows held back for a saver that was behind belong to the file before.
    handScopeRows(cv::Mat(), true);
    mScopeBacklog->resetCounts();
    mEndingScopeForLag = false;
    mSinceScopeLagChecked.invalidate();
    mRecordFile = file;
    mIsRecording = !file.isEmpty();
    if (mIsRecording) {
        registerScopeWithForecast(QFileInfo(file).absolutePath());
        DiskForecast::instance().recordingStarted(scopeForecastKey());
    } else {
        DiskForecast::instance().recordingStopped(scopeForecastKey());
    }
    if (mIsRecording && mSaver) {
        QMetaObject::invokeMethod(mSaver, "setDemoDevice", Qt::QueuedConnection, Q_ARG(bool, isDemo()));
        QMetaObject::invokeMethod(mSaver, "resetForNewAcquisition", Qt::QueuedConnection, Q_ARG(QString, file));
    }
}

void LightSourceController::setFinalPath()
{
    // No end of a recording waits on a question (a close, a signal, a logout may end it): the
    // recording is named "Scope.csv" beside its temporary file, and the saver takes the first
    // free name when that one is taken. The saver moves the file once its last rows are written.
    if (!mRecordFile.isEmpty())
        mRecordFile = QFileInfo(mRecordFile).absoluteDir().filePath(scopeTexts::scopeFinalName);
}

void LightSourceController::closeRecording()
{
    // Every end of a scope recording comes here: its own Stop, Stop All, a tab or program close.
    // What waited for the saver goes before the end, whatever its backlog.
    handScopeRows(cv::Mat(), true);
    DiskForecast::instance().recordingStopped(scopeForecastKey());
    setFinalPath();
    emit sendSaveDataOverflowed(mRecordFile, true);
    mIsRecording = false;
    mRecordFile.clear();
}

void LightSourceController::exportData(QCPGraphDataContainer data)
{
    const QString path = Prompt::instance().saveFileName(nullptr, tr("Open File"), QString(),
                                                         tr("text file(*.csv);;Orvex Files (*.orvex)"));
    if (path.isEmpty())
        return;
    if (mSaver)
        QMetaObject::invokeMethod(mSaver, "setDemoDevice", Qt::QueuedConnection, Q_ARG(bool, isDemo()));
    emit sendExportData(data, path);
}

void LightSourceController::endMessage(QString msg, int size)
{
    Q_UNUSED(msg)
    Prompt::instance().message(nullptr, QMessageBox::NoIcon, QStringLiteral("Save Completed"),
                               QStringLiteral("<nobr>Saving Complete</nobr><br/><nobr> %1 data points were "
                                              "saved</nobr><br/>")
                                   .arg(size));
}
