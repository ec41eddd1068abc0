#include "LightSourceController.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "QtAwesome.h"

namespace {
QString lightTypeName(int type)
{
    if (type == 15)
        return QStringLiteral("Scope");
    if (type == 19)
        return QStringLiteral("Ce:YAG");
    return QStringLiteral("LED / Laser (type %1)").arg(type);
}
} // namespace

LightSourceController::LightSourceController(bool hasExtendedFeatures, QSharedPointer<LightSourceUSBEncoder> encoder,
                                             QObject* parent)
    : AbstractOptogenChannelController(parent), mHasExtendedFeatures(hasExtendedFeatures), mEncoder(encoder)
{
    qRegisterMetaType<nsLightSources::ChannelInfo>("nsLightSources::ChannelInfo");
    if (mEncoder)
        connect(mEncoder.data(), &LightSourceUSBEncoder::sendEncodedUSBMessageSignal, this,
                &LightSourceController::writeUsbSignal);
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
    // A laser that does not report its limit runs at its type's full scale.
    if (nsLightSources::isLaserType(info.lightType) && info.maxCurrent == 0)
        info.maxCurrent = nsLightSources::fullScaleCurrents.value(info.lightType, 0);
    mChannels.append(info);
    refreshView();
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
    bool hasYag = false;
    for (const auto& channel : qAsConst(mChannels))
        hasYag = hasYag || channel.lightType == 19;
    return hasYag ? QStringLiteral("YAG Driver") : QStringLiteral("LED Driver");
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
    Q_UNUSED(channelIdx)
    mDriverVersion = {major, minor, sminor};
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
