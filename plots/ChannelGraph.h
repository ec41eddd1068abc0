#pragma once

#include <QPen>
#include <QSharedPointer>

#include <qcustomplot.h>

#include "plots/GraphProperties.h"
#include "usb/DataModelGraph.h"

class DataModel;

// The graph of one console trace. It draws the point container of its data model directly, so
// points added to the model show at the next replot without any copy or change signal.
class ChannelGraph : public QCPGraph, public DataModelGraph
{
    Q_OBJECT

public:
    ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~ChannelGraph() override;

    // Binds the trace to its data: creates the model when there is none, routes it from the
    // record and draws it. Re-applying properties empties the trace.
    void setGraphProperties(const QSharedPointer<GraphProperties> &properties);

    // Binds the graph to `model`: from now on it draws the model's container.
    void setDataModel(QSharedPointer<DataModel> model) override;
    QSharedPointer<DataModel> getDataModel() const;

    QString graphName() const override { return name(); }
    QObject *graphObject() override { return this; }

    // The trace's pen as last built from its settings.
    void setSharedPen(const QSharedPointer<QPen> &pen);
    QSharedPointer<QPen> getSharedPen() const;

private:
    QSharedPointer<QPen> mPen;
    QSharedPointer<DataModel> mDataModel;
};
