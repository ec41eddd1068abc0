#pragma once

#include <QIcon>
#include <QSharedPointer>
#include <QString>

#include "devices/AbstractChannelController.h"
#include "datafile/HDF5Manager.h"
#include "image/Image.h"

// Base of the microscope's channel controller. Its signals are the only way the tab asks the
// device controller to change the microscope's settings or to start and stop capture; frames
// come back through onFrameReady. It owns the data-file manager of the tab's configuration
// files. Created without a Qt parent: the device controller owns it through a shared pointer.
class AbstractMicroscopeDeviceModel : public AbstractChannelController
{
    Q_OBJECT

public:
    explicit AbstractMicroscopeDeviceModel(QObject* parent = nullptr);
    ~AbstractMicroscopeDeviceModel() override;

    int getChannelCount() override { return 0; }
    void initSaver() override {}
    bool isStarted() override = 0;
    void startAll() override {}
    void stopAll() override {}
    // Builds the derived class's model.
    virtual void initializeModel() = 0;
    // Whether the microscope may be told it is ready (a destination address was chosen).
    virtual bool isDeviceReady() = 0;

    QWidget* getView(QString viewName) override
    {
        Q_UNUSED(viewName)
        return nullptr;
    }
    QWidget* getSummaryView(QString viewName) override
    {
        Q_UNUSED(viewName)
        return nullptr;
    }
    QIcon getTabIcon() override { return QIcon(); }
    QString getTabName() override { return QString(); }
    bool hasSummaryView() override { return false; }

signals:
    void startCapture();
    void stopCapture(bool isClosing);
    void exposureChanged(int value);
    void gainChanged(int value, int sensorId);
    // Second generation: sensorId is the light-source channel index.
    void powerChanged(int value, int sensorId);
    void sendIpAddress(QString ip);
    void lightSourceIdxChanged(int idx, int sensorId);

public slots:
    virtual void onFrameReady(QSharedPointer<Image> im) = 0;
    void start(bool synchro) override { Q_UNUSED(synchro) }
    void stop(bool isClosing) override { Q_UNUSED(isClosing) }
    virtual void onThemeChanged(bool isLite) { Q_UNUSED(isLite) }

protected:
    QSharedPointer<HDF5Manager> mHdf5Manager;
};
