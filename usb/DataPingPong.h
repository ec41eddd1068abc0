#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

class DataModel;

// The pair of data-model lists of one streaming console device, swapped when the device resets,
// with the two numbers that decide when old points leave the models for saving. Entry i of the
// second list is a copy (sharing the points) of entry i of the first list as it was added.
// Used on the GUI thread only.
class DataPingPong : public QObject
{
    Q_OBJECT

public:
    explicit DataPingPong(QObject *parent = nullptr);

    void addDataModel(QSharedPointer<DataModel> model);
    void removeDataModel(QSharedPointer<DataModel> model);
    QList<QSharedPointer<DataModel>> getDataModels() const;

    void swap();
    void clear();

    void setMinPointsToSave(int count);
    int getMinPointsToSave() const;
    void setPointsToKeep(int count);
    int getPointsToKeep() const;

private:
    QList<QSharedPointer<DataModel>> mFirstModels;
    QList<QSharedPointer<DataModel>> mSecondModels;
    bool mFirstIsCurrent = true;
    int mMinPointsToSave = 300;
    int mPointsToKeep = 700000;
};
