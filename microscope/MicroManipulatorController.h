#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <QVariant>

#include "devices/AbstractChannelController.h"
#include "microscope/MicroManipulatorTypes.h"
#include "microscope/MicroMinipulatorModel.h"

// Turns the user's stage requests into stage commands and derived display values. Positions
// and targets stay absolute; the zero offset only changes what the user sees and types.
class MicroManipulatorController : public AbstractChannelController
{
    Q_OBJECT

public:
    explicit MicroManipulatorController(MicroMinipulatorModel* model, QObject* parent = nullptr);

    int getChannelCount() override { return 1; }
    // The tab view the controller is shown in, when one is wired to it.
    void setView(QWidget* view) { mView = view; }
    QWidget* getView(QString viewName) override { Q_UNUSED(viewName) return mView; }
    QWidget* getSummaryView(QString viewName) override { Q_UNUSED(viewName) return nullptr; }
    QIcon getTabIcon() override { return QIcon(); }
    QString getTabName() override { return QStringLiteral("Micromanipulator"); }
    bool hasSummaryView() override { return false; }

public slots:
    void start(bool synchro) override { Q_UNUSED(synchro) }
    void stop(bool isClosing) override { Q_UNUSED(isClosing) }
    bool isStarted() override { return false; }
    void saveHDF5Configuration() override {}
    void loadHDF5Configuration() override {}
    void acknowledgeValueChanged(microman::MicroManStat key, QVariant value);
    void acknowledgeValueRequest(microman::MicroManStat key);
    void handleMsgToController(microman::MicroManStat key, QVariant Value) { acknowledgeValueChanged(key, Value); }
    void onThemeChanged(bool isLite) { Q_UNUSED(isLite) }

signals:
    void broadcastValueChangedSignal(microman::MicroManStat key, QVariant value);
    void sendMsgToDevice(int id, QVariant axes, microman::CommandList command, QVariant value);

private:
    QVariant stored(microman::MicroManStat key) const;
    void send(microman::CommandList command, const QVariant& value);

    QPointer<MicroMinipulatorModel> mModel;
    QPointer<QWidget> mView;
};
