/*
 * Copies graph settings field by field between the live GraphProperties object and the flat record
 * used for storage, in both directions, and turns a plot marker into a note record. Text passes
 * through a stored-text conversion on the way out and its counterpart on the way back, so a field
 * added to one graph direction has to be added to the other too.
 */
#include "datafile/Hdf5ModelFactory.h"

#include <QColor>
#include <QTime>

#include "common/Constants.h"

#include "plots/GraphProperties.h"
#include "plotbase/QCPPointMarker.h"

GraphRecord Hdf5ModelFactory::toGraphRecord(QSharedPointer<GraphProperties> properties)
{
    GraphRecord record = emptyGraphRecord();
    // Null properties give the empty record, so callers get a usable value and no error.
    if (properties.isNull())
        return record;
    record.physicalDataModelIdx = properties->physicalDataModelIdx;
    record.associateGraphChannel = properties->associateGraphChannel;
    record.traceIdx = properties->traceIdx;
    record.interleavedDataModelIdx = properties->interleavedDataModelIdx;
    record.graphType = properties->graphType;
    record.graphName = toStoredText(properties->graphName);
    // QColor::name() gives "#rrggbb", for example "#ff0000" for red, so any transparency is
    // dropped here.
    record.graphColor = toStoredTextVerbatim(properties->graphColor.name());
    record.penSize = properties->penSize;
    record.penStyle = properties->penStyle;
    record.ptsStyle = properties->ptsStyle;
    record.deviceIdentifier = properties->deviceIdentifier;
    record.relatedInterDataModelIdxFirst = properties->relatedInterDataModelIdxFirst;
    record.relatedInterDataModelIdxSecond = properties->relatedInterDataModelIdxSecond;
    return record;
}

QSharedPointer<GraphProperties> Hdf5ModelFactory::toGraphProperties(GraphRecord record)
{
    auto properties = QSharedPointer<GraphProperties>::create();
    properties->physicalDataModelIdx = record.physicalDataModelIdx;
    properties->associateGraphChannel = record.associateGraphChannel;
    properties->traceIdx = record.traceIdx;
    properties->interleavedDataModelIdx = record.interleavedDataModelIdx;
    properties->graphType = record.graphType;
    properties->graphName = fromStoredText(record.graphName);
    // The verbatim reader pairs with the verbatim writer in toGraphRecord. Text that QColor cannot
    // parse gives an invalid colour.
    properties->graphColor = QColor(fromStoredTextVerbatim(record.graphColor));
    properties->penSize = record.penSize;
    properties->penStyle = record.penStyle;
    properties->ptsStyle = record.ptsStyle;
    properties->deviceIdentifier = record.deviceIdentifier;
    properties->relatedInterDataModelIdxFirst = record.relatedInterDataModelIdxFirst;
    properties->relatedInterDataModelIdxSecond = record.relatedInterDataModelIdxSecond;
    return properties;
}

NoteRecord Hdf5ModelFactory::toNoteRecord(QCPPointMarker* marker)
{
    NoteRecord record = emptyNoteRecord();
    if (!marker)
        return record;
    record.title = toStoredText(marker->getTitle());
    record.time = toStoredText(marker->getTime().toString(noteTimeFormat));
    record.text = toStoredText(marker->getText());
    // A marker tied to no graph stores the conversion of an empty string as its graph name.
    record.graphAssociated = toStoredText(marker->graph() ? marker->graph()->name() : QString());
    return record;
}
