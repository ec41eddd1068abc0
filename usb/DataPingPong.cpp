/*
 * Keeps two lists of data models in step, so that a model and its twin share one index. Adding a
 * model creates the twin, and a swap relies on equal indices to hand a graph from one twin to the
 * other before the lists change places. The two point counts are only stored here and read back.
 */
#include "usb/DataPingPong.h"

#include "usb/DataModel.h"
#include "common/LogCategories.h"

DataPingPong::DataPingPong(QObject *parent)
    : QObject(parent)
{
}

void DataPingPong::addDataModel(QSharedPointer<DataModel> model)
{
    if (!model) {
        qCDebug(lcUsb) << Q_FUNC_INFO << "null model ignored";
        return;
    }
    mFirstModels.append(model);
    mSecondModels.append(QSharedPointer<DataModel>(new DataModel(*model)));
}

void DataPingPong::removeDataModel(QSharedPointer<DataModel> model)
{
    // Either twin identifies the pair, so the second list is searched when the first has no match.
    // Both lists then lose the same index, or later twins would no longer line up.
    int index = mFirstModels.indexOf(model);
    if (index < 0)
        index = mSecondModels.indexOf(model);
    if (index < 0)
        return;
    mFirstModels.removeAt(index);
    mSecondModels.removeAt(index);
}

QList<QSharedPointer<DataModel>> DataPingPong::getDataModels() const
{
    return mFirstIsCurrent ? mFirstModels : mSecondModels;
}

void DataPingPong::swap()
{
    for (int i = 0; i < mFirstModels.size(); ++i) {
        const QSharedPointer<DataModel> &from = mFirstIsCurrent ? mSecondModels.at(i) : mFirstModels.at(i);
        const QSharedPointer<DataModel> &to = mFirstIsCurrent ? mFirstModels.at(i) : mSecondModels.at(i);
        if (DataModelGraph *graph = from->getGraph())
            graph->setDataModel(to);
    }
    mFirstModels.swap(mSecondModels);
    mFirstIsCurrent = !mFirstIsCurrent;
}

void DataPingPong::clear()
{
    for (const QSharedPointer<DataModel> &model : qAsConst(mSecondModels))
        model->clear();
}

void DataPingPong::setMinPointsToSave(int count) { mMinPointsToSave = count; }
int DataPingPong::getMinPointsToSave() const { return mMinPointsToSave; }
void DataPingPong::setPointsToKeep(int count) { mPointsToKeep = count; }
int DataPingPong::getPointsToKeep() const { return mPointsToKeep; }
