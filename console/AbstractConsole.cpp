#include "console/AbstractConsole.h"

#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "platform/qtawesome/QtAwesome.h"

namespace {
QString connectorKindName(int kind)
{
    switch (kind) {
    case 10:
        return QStringLiteral("Analog In.");
    case 11:
        return QStringLiteral("Analog Out.");
    case 12:
        return QStringLiteral("TTL-I/O");
    case 13:
        return QStringLiteral("HDMI In.");
    case 17:
        return QStringLiteral("Wireless");
    default:
        return QStringLiteral("Connector kind %1").arg(kind);
    }
}
} // namespace

AbstractConsole::AbstractConsole(QObject* parent) : AbstractOptogenChannelController(parent)
{
    registerUsbCommFrameMetaType();
}

AbstractConsole::~AbstractConsole()
{
    delete mView.data();
}

void AbstractConsole::onAddConsoleDevice(const QVector<unsigned char>& msg)
{
    if (msg.size() < 4) {
        qDebug() << Q_FUNC_INFO << "short identification reply dropped";
        return;
    }
    mConnectors.append({msg.at(1), msg.at(2), msg.at(3)});
    refreshView();
}

QWidget* AbstractConsole::getView(QString viewName)
{
    if (!mView) {
        mView = new QWidget();
        mView->setObjectName(viewName);
        auto* layout = new QVBoxLayout(mView);
        layout->addWidget(new QLabel(tr("%1 console connectors").arg(mConsoleName), mView));
        mList = new QListWidget(mView);
        layout->addWidget(mList);
        refreshView();
    }
    return mView;
}

QWidget* AbstractConsole::getSummaryView(QString viewName)
{
    Q_UNUSED(viewName)
    return nullptr;
}

QIcon AbstractConsole::getTabIcon()
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(0xF201) : QIcon();
}

void AbstractConsole::start(bool synchro)
{
    mIsStarted = true;
    emit startSignal(synchro);
}

void AbstractConsole::stop(bool isClosing)
{
    mIsStarted = false;
    emit stopSignal(isClosing);
}

void AbstractConsole::handleReceivedMessage(const quint8* msg, uchar length)
{
    if (!msg)
        return;
    QVector<quint8> copy(length);
    std::copy(msg, msg + length, copy.begin());
    mReceived.append(copy);
}

void AbstractConsole::handleDataStream(UsbCommFrame inMsg, uchar chIdx)
{
    Q_UNUSED(inMsg)
    Q_UNUSED(chIdx)
    ++mFrameCount;
}

void AbstractConsole::refreshView()
{
    if (!mList)
        return;
    mList->clear();
    for (const auto& c : qAsConst(mConnectors))
        mList->addItem(QStringLiteral("Ch. %1: %2").arg(c.channelIndex).arg(connectorKindName(c.kind)));
}
