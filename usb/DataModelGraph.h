#pragma once

#include <QSharedPointer>
#include <QString>

class DataModel;
class QObject;

// What a point buffer knows of the graph that draws it. The graph belongs to the plot layer
// above the buffers; a buffer only needs to hand the graph over to its twin when a ping-pong
// pair swaps, and to name its trace in saved files.
class DataModelGraph
{
public:
    virtual ~DataModelGraph() = default;

    // From now on the graph draws `model`.
    virtual void setDataModel(QSharedPointer<DataModel> model) = 0;
    // The trace's name as shown in the legend.
    virtual QString graphName() const = 0;
    // The graph as an object, so that a buffer notices when it is deleted.
    virtual QObject *graphObject() = 0;
};
