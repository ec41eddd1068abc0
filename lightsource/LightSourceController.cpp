#include "lightsource/LightSourceController.h"

#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/qtawesome/QtAwesome.h"
#include "common/Constants.h"

namespace {
QString lightTypeName(int type)
{
    return nsLightSources::generalTypeNames.value(nsLightSources::lightTypeToGeneralType.value(type, 0));
}
} // namespace

LightSourceController::LightSourceController(bool hasExtendedFeatures, QSharedPointer<LightSourceUSBEncoder> encoder,
                                             QObject* parent)
    : AbstractOptogenChannelController(parent), mHasExtendedFeatures(hasExtendedFeatures), mEncoder(encoder)
{
    nsLightSources::registerLightSourceMetaTypes();
}

LightSourceController::~LightSourceController()
{
    delete mView.data();
}

void LightSourceController::addChannel(nsLightSources::ChannelInfo info, int numberOfChannels)
{
    Q_UNUSED(numberOfChannels)
    for (const auto& channel : qAsConst(mChannels)) {
        if (channel.channelIndex == info.channelIndex)
            return;
    }
    auto channel = createLightSourceChannel(info, numberOfChannels);
    // Replies may be handled on the device layer's thread; the channel lives with the
    // controller, in the GUI thread, where its views connect to it.
    channel->moveToThread(thread());
    // A laser that does not report its limit runs at its type's full scale.
    if (channel->getGeneralType() == 1 && info.maxCurrent == 0)
        info.maxCurrent = nsLightSources::lightTypeFullScale.value(info.lightType, 0);
    mChannels.append(info);
    mLightChannels.append(channel);
    connect(channel.data(), &LightSourceChannel::sendNewSettingForEncoding, this,
            &LightSourceController::onNewSettingForEncodingReceived);
    refreshView();
}

void LightSourceController::onNewSettingForEncodingReceived(nsLightSources::Settings settings,
                                                            nsLightSources::UpdateTypes updateType)
{
    if (!mEncoder)
        return;
    LightSourceUSBEncoder::Report report;
    const auto messages = mEncoder->encodeSettingUpdate(settings, updateType, &report);
    for (const auto& text : qAsConst(report.clampedCurrents)) {
        qWarning().noquote() << "Light source:" << text;
        emit statusChanged(text, 5000);
    }
    if (report.isRefused()) {
        qWarning().noquote() << "Light source:" << report.refusal;
        emit statusChanged(report.refusal, 5000);
    }
    for (const auto& msg : messages)
        emit writeUsbSignal(msg);
}

QWidget* LightSourceController::getView(QString viewName)
{
    if (!mView) {
        mView = new QWidget();
        mView->setObjectName(viewName);
        auto* layout = new QVBoxLayout(mView);
        layout->addWidget(new QLabel(tr("Light-source channels"), mView));
        mTable = new QTableWidget(0, 5, mView);
        mTable->setHorizontalHeaderLabels(
            {tr("Index"), tr("Type"), tr("Wavelength (nm)"), tr("Max. current (mA)"), tr("Max. power (mW)")});
        mTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        mTable->verticalHeader()->hide();
        mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        layout->addWidget(mTable);
        refreshView();
    }
    return mView;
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
    const QString name = lightSourceDriverName(mLightChannels);
    return name.isEmpty() ? lightSourceDriverNames::led : name;
}

void LightSourceController::start(bool synchro)
{
    mIsStarted = true;
    emit startSignal(synchro);
}

void LightSourceController::stop(bool isClosing)
{
    mIsStarted = false;
    emit stopSignal(isClosing);
}

void LightSourceController::handleReceivedMessage(const quint8* msg, uchar length)
{
    if (!msg)
        return;
    QVector<quint8> copy(length);
    std::copy(msg, msg + length, copy.begin());
    mReceived.append(copy);
}

void LightSourceController::onDriverVersionReceived(int channelIdx, int major, int minor, int sminor)
{
    mDriverVersion = {major, minor, sminor};
    if (channelIdx >= 0 && channelIdx < mLightChannels.size())
        mLightChannels.at(channelIdx)->onDriverVersionReceivedFromDriver(major, minor, sminor);
}

void LightSourceController::onScopeDataReceived(QVector<quint8> buf)
{
    Q_UNUSED(buf)
    ++mScopeBlocks;
}

void LightSourceController::refreshView()
{
    if (!mTable)
        return;
    mTable->setRowCount(mChannels.size());
    for (int row = 0; row < mChannels.size(); ++row) {
        const auto& c = mChannels.at(row);
        const QStringList cells = {QString::number(c.channelIndex), lightTypeName(c.lightType),
                                   QString::number(c.wavelength), QString::number(c.maxCurrent),
                                   QString::number(c.maxPower)};
        for (int col = 0; col < cells.size(); ++col)
            mTable->setItem(row, col, new QTableWidgetItem(cells.at(col)));
    }
}
