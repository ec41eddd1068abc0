// The factory of the real-time operations lives with the console devices: it reads the
// channels' settings records, which sit above the operations.

#include "realtime/ArtifactFilterOperation.h"
#include "realtime/DspFilter.h"
#include "realtime/InterleavedOperation.h"
#include "realtime/LockinOperation.h"
#include "realtime/OffThreadOperation.h"
#include "realtime/RealTimeOperation.h"
#include "realtime/SequentialOperation.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "common/TraceKinds.h"

RealTimeOperation *RealTimeOperation::createOperation(const QSharedPointer<SignalSettings> &settings,
                                                      const int &traceKind, int index, int acquisitionRate)
{
    if (const auto *tavo = qobject_cast<const TavoSettings *>(settings.data())) {
        if (index >= 0)
            return tavo->isRemoveLedSpikes() ? new ArtifactFilterOperation(tavo->getCutoffTime()) : nullptr;
    }

    switch (traceKind) {
    case nsTraceKinds::Sequential:
        return new SequentialOperation();
    case nsTraceKinds::Mean:
        return new InterleavedOperation();
    case nsTraceKinds::Filtered: {
        if (!settings)
            return nullptr;
        const QVector<DspFilterParams> filters = settings->getFilters();
        if (index < 0 || index >= filters.size())
            return nullptr;
        // A headstage's sixteen electrodes each filter every block they receive: the filters run
        // beside the GUI thread as the lock-in does, their output a block later.
        return new OffThreadOperation(new DspFilter(filters.at(index)));
    }
    case nsTraceKinds::Lockin: {
        const auto *input = qobject_cast<const AInSettings *>(settings.data());
        if (!input)
            return nullptr;
        const auto lockins = input->getLockinSettings();
        if (index < 0 || index >= lockins.size() || !lockins.at(index))
            return nullptr;
        LockinParameters parameters;
        parameters.cutoffFrequency = input->getCutoffFrequency();
        // The rate is a 16-bit value of the box; one outside it demodulates nothing.
        parameters.samplingRate = acquisitionRate > 0 && acquisitionRate <= 0xFFFF ? quint16(acquisitionRate) : 0;
        parameters.referenceFrequency = lockins.at(index)->getReferenceFrequency();
        // Without a rate there is no carrier to demodulate: the trace shows the raw points.
        if (parameters.samplingRate == 0)
            return nullptr;
        // A window's demodulation costs milliseconds, and the inputs' windows fall due in the
        // same display tick: the lock-in runs beside the GUI thread, its output a tick later.
        return new OffThreadOperation(new LockinOperation(parameters));
    }
    default:
        return nullptr;
    }
}
