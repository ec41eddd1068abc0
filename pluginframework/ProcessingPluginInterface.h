#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtPlugin>

class Operation;
class QToolButton;

// A processing plug-in: offers operations as tool buttons and makes a fresh operation for
// a button's text. The order of the virtual operations is a binary contract with plug-ins
// built separately: append, never reorder.
class ProcessingPluginInterface
{
public:
    // Deleting a plug-in through this interface deletes the whole plug-in object.
    virtual ~ProcessingPluginInterface() = default;

    // One tool button per operation. Each carries exactly one QAction (its first action)
    // whose text is the operation's name and whose parent is the plug-in object. The host
    // takes ownership of the buttons.
    virtual QList<QToolButton*> buttons() = 0;

    // A new operation for a button text; null for a text the plug-in does not know.
    virtual QSharedPointer<Operation> createOperation(QString name) = 0;
};

#define ProcessingPluginInterface_iid "com.orvexoptics.ProcessingPluginInterface"
Q_DECLARE_INTERFACE(ProcessingPluginInterface, ProcessingPluginInterface_iid)

// Marker interfaces: they add nothing; their ID tells a host which kind of data the
// plug-in's operations work on. A host accepts a plug-in by its marker's ID and then works
// with it through ProcessingPluginInterface. Each ID ends in its class's name, which
// ProcessingPlugin's cast answers too.
class MicroscopeImageProcessingInterface : public ProcessingPluginInterface
{
};
class ImageManipulationInterface : public ProcessingPluginInterface
{
};
class DspFilterInterface : public ProcessingPluginInterface
{
};
class DataArithmeticInterface : public ProcessingPluginInterface
{
};
class PhotometryProcessingInterface : public ProcessingPluginInterface
{
};
class TraceManipulationInterface : public ProcessingPluginInterface
{
};
class ArtifactFilterInterface : public ProcessingPluginInterface
{
};

#define MicroscopeImageProcessingInterface_iid "com.orvexoptics.MicroscopeImageProcessingInterface"
#define ImageManipulationInterface_iid "com.orvexoptics.ImageManipulationInterface"
#define DspFilterInterface_iid "com.orvexoptics.DspFilterInterface"
#define DataArithmeticInterface_iid "com.orvexoptics.DataArithmeticInterface"
#define PhotometryProcessingInterface_iid "com.orvexoptics.PhotometryProcessingInterface"
#define TraceManipulationInterface_iid "com.orvexoptics.TraceManipulationInterface"
#define ArtifactFilterInterface_iid "com.orvexoptics.ArtifactFilterInterface"
Q_DECLARE_INTERFACE(MicroscopeImageProcessingInterface, MicroscopeImageProcessingInterface_iid)
Q_DECLARE_INTERFACE(ImageManipulationInterface, ImageManipulationInterface_iid)
Q_DECLARE_INTERFACE(DspFilterInterface, DspFilterInterface_iid)
Q_DECLARE_INTERFACE(DataArithmeticInterface, DataArithmeticInterface_iid)
Q_DECLARE_INTERFACE(PhotometryProcessingInterface, PhotometryProcessingInterface_iid)
Q_DECLARE_INTERFACE(TraceManipulationInterface, TraceManipulationInterface_iid)
Q_DECLARE_INTERFACE(ArtifactFilterInterface, ArtifactFilterInterface_iid)

// A spike-finding plug-in: the operation also depends on the kind of data.
class FindSpikeInterface : public ProcessingPluginInterface
{
public:
    using ProcessingPluginInterface::createOperation;
    // forMicroscope: true for traces of regions of an image stack, false for recorded traces.
    virtual QSharedPointer<Operation> createOperation(QString name, bool forMicroscope) = 0;
};

#define FindSpikeInterface_iid "com.orvexoptics.FindSpikeInterface"
Q_DECLARE_INTERFACE(FindSpikeInterface, FindSpikeInterface_iid)

// The new operation a plug-in object makes for a button text: a spike finder's for the kind
// of data (forMicroscope), also when it is a processing plug-in too; else a processing
// plug-in's. Null for no object, another object or a text the plug-in does not know.
inline QSharedPointer<Operation> pluginOperation(QObject* plugin, const QString& text, bool forMicroscope)
{
    if (!plugin)
        return {};
    if (auto* spikes = static_cast<FindSpikeInterface*>(plugin->qt_metacast(FindSpikeInterface_iid)))
        return spikes->createOperation(text, forMicroscope);
    if (auto* processing = static_cast<ProcessingPluginInterface*>(plugin->qt_metacast(ProcessingPluginInterface_iid)))
        return processing->createOperation(text);
    return {};
}
