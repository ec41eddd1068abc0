#include "ChannelGraph.h"

#include "DataModel.h"

ChannelGraph::ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{
}

ChannelGraph::~ChannelGraph() = default;

void ChannelGraph::setDataModel(QSharedPointer<DataModel> model)
{
    mDataModel = model;
    if (!model) {
        // Back to a container of the graph's own, empty.
        setData(QSharedPointer<QCPGraphDataContainer>(new QCPGraphDataContainer));
        return;
    }
    // The graph's own container is released (not cleared: it may be the container of the model
    // the graph drew before, which still holds that model's points).
    setData(model->getData());
}

QSharedPointer<DataModel> ChannelGraph::getDataModel() const
{
    return mDataModel;
}
