#pragma once

#include <QString>

class QObject;

// The plug-in framework every analysis plug-in carries.
//
// Names. Parts of the suite written for different plug-ins call some members by other
// names; these are the names used in the code, with the other names beside them:
//
//   Operation flags        mSingleDataSet   (singleRun)
//                          mBatchCapable    (isUsableInBatch)
//                          mRunsConcurrently (mayRunFilesConcurrently)
//                          mLastInWorkflow  (endsWorkflow)
//   operationData fields   suffix    (name)
//                          filePath  (fileName)
//                          dataMap   (traces)
//                          series    (results)
//   DataSeries fields      timeAxisHeader (timeAxisName)
//                          groupName      (source: the device group, "Console", "Antenna 1")
//                          sourceName     (groupName: the stored group or column)
//                          name           (traceName)
//   Spike records          SpikeRecord (Spike)
//   OperationQueue         setFileCount (setBatchFileCount)
//
// Crossing between the host and plug-ins. Every plug-in library carries its own copy of
// this framework, the data-file core, the image layer, the icon font and common; only
// the Qt plug-in entry points are visible outside a plug-in. Between copies, use only
// interface virtual calls, meta-object calls by name (invokeMethod, string connects) and
// QObject::inherits; never qobject_cast, dynamic_cast or pointer-to-member connects to a
// class of another copy (its meta-object is another object). Every copy registers the
// same meta-type names (registerPluginFrameworkMetaTypes).

// Registers every type that crosses threads or copies under its shared name:
// "operationData", "QList<Image>", "QVector<Contour>", "Contour", "QList<QPointF*>",
// "HeaderMap", "QVector<DataSeries>", "DataSeries", "DataSeries::DataMapPtr",
// "QSharedPointer<QCPGraphDataContainer>", "SpikeResultsModel",
// "QList<SpikeResultsModel>", "QList<int>", "QVector<QVector<QPointF> >", "cv::Mat",
// "QSharedPointer<Operation>". Idempotent and thread-safe.
void registerPluginFrameworkMetaTypes();

// Gives this library's copy of the icon-font pointer a font of its own in the program's
// colours, a child of owner (which hands the pointer back before the font goes with it).
void installPluginIconFont(QObject* owner);

namespace pluginTexts
{
inline const QString canceling = QStringLiteral("Canceling...");
inline const QString done = QStringLiteral("Done");
inline const QString progressTitle = QStringLiteral("Progress");
inline const QString cancelText = QStringLiteral("Cancel");
} // namespace pluginTexts
