#pragma once

#include <QSharedPointer>

#include <qcustomplot.h>

class DataModel;

// The graph of one console trace. It draws the point container of its data model directly, so
// points added to the model show at the next replot without any copy or change signal.
class ChannelGraph : public QCPGraph
{
    Q_OBJECT

public:
    ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~ChannelGraph() override;

    // Binds the graph to `model`: from now on it draws the model's container.
    void setDataModel(QSharedPointer<DataModel> model);
    QSharedPointer<DataModel> getDataModel() const;

private:
    QSharedPointer<DataModel> mDataModel;
};
