#include "plots/ChannelGraph.h"

#include "usb/DataModel.h"

ChannelGraph::ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis),
      mPen(QSharedPointer<QPen>::create(QColor(QStringLiteral("red")), 1, Qt::SolidLine))
{
    setPen(*mPen);
}

ChannelGraph::~ChannelGraph() = default;

void ChannelGraph::setGraphProperties(const QSharedPointer<GraphProperties> &properties)
{
    if (!properties)
        return;
    QSharedPointer<DataModel> model = mDataModel;
    if (model) {
        // The trace is re-described: its old points no longer match what it shows.
        model->getData()->clear();
    } else {
        model = QSharedPointer<DataModel>::create(nullptr);
    }

    model->setDeviceIdentifier(properties->deviceIdentifier);
    model->setGraphType(properties->graphType);
    model->setChannelIndex(properties->associateGraphChannel);
    model->setGraph(this);

    switch (properties->graphType) {
    case 1:
    case 5:
        model->setDataIndex(properties->physicalDataModelIdx);
        model->setExtraIndex1(properties->relatedInterDataModelIdxFirst);
        model->setExtraIndex2(properties->relatedInterDataModelIdxSecond);
        break;
    case 2:
    case 4:
        // Interleaved traces are fed from the series that follow the eight channel series.
        model->setDataIndex(properties->associateGraphChannel + 8);
        model->setReferenceIndex(properties->interleavedDataModelIdx);
        break;
    case 7:
        model->setReferenceIndex(properties->interleavedDataModelIdx);
        model->setDataIndex(properties->physicalDataModelIdx);
        break;
    case 6:
        model->setDataIndex(properties->physicalDataModelIdx);
        break;
    default:
        break;
    }
    model->setName(properties->graphName);
    setDataModel(model);
    if (mParentPlot)
        mParentPlot->replot(QCustomPlot::rpRefreshHint);
}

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

void ChannelGraph::setSharedPen(const QSharedPointer<QPen> &pen)
{
    mPen = pen;
}

QSharedPointer<QPen> ChannelGraph::getSharedPen() const
{
    return mPen;
}
