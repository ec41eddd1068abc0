#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>

#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "usb/DataModel.h"
#include "common/TraceKinds.h"

// Answers every modal dialog that opens while it lives: records the dialog's class name and
// runs the given action on it (rejecting it by default), so that exec() never blocks a test.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(std::function<void(QDialog*)> action = nullptr) : mAction(std::move(action))
    {
        connect(&mTimer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->property("watcherAnswered").toBool())
                return;
            dialog->setProperty("watcherAnswered", true);
            if (!dialog->property("watcherConnected").toBool()) {
                // A dialog reused for the next opening must be answered again.
                dialog->setProperty("watcherConnected", true);
                connect(dialog, &QDialog::finished, dialog, [dialog] { dialog->setProperty("watcherAnswered", false); });
            }
            opened << QString::fromLatin1(dialog->metaObject()->className());
            if (mAction)
                mAction(dialog);
            else
                dialog->reject();
        });
        mTimer.start(5);
    }

    QStringList opened;

private:
    std::function<void(QDialog*)> mAction;
    QTimer mTimer;
};

// Shows a plot at a fixed size and lays it out, so that pixel and axis coordinates match.
inline void showPlot(QCustomPlot* plot, int width = 800, int height = 600)
{
    plot->resize(width, height);
    plot->show();
    (void)QTest::qWaitForWindowExposed(plot);
    plot->replot();
}

inline void fillModel(DataModel* model, const QVector<QPointF>& points)
{
    model->addProcessedPoints(points);
}

inline QSharedPointer<GraphProperties> makeProperties(int physicalIdx, int traceIdx = 0, int associate = -1,
                                                      const QString& name = QString())
{
    auto record = QSharedPointer<GraphProperties>::create();
    record->physicalDataModelIdx = physicalIdx;
    record->traceIdx = traceIdx;
    record->associateGraphChannel = associate;
    record->graphType = nsTraceKinds::Physical;
    record->graphName = name;
    return record;
}

#include "plots/IntanAxisRect.h"
#include "plots/IntanChannelPlot.h"
#include "plots/LedAxisRect.h"
#include "plots/ProbeAxisRect.h"
#include "plots/TavoChannelPlot.h"

// Arranges a wireless-headstage plot as its channel widget does: electrodes 1 to 4 from top
// to bottom, then the LED rect, which is the main rect.
inline void arrangeTavoPlot(TavoChannelPlot* plot)
{
    plot->setAllowNotes(true);
    auto led = QSharedPointer<ChannelAxisRect>(new LedAxisRect(plot, true));
    QCPLayoutGrid* grid = plot->plotLayout();
    grid->take(led.data());
    grid->addElement(4, 0, led.data());
    plot->setMainAxisRect(led);
    for (int electrode = 1; electrode <= 4; ++electrode) {
        auto* probe = new ProbeAxisRect(plot, true);
        probe->setElectrodeNumber(electrode);
        QObject::connect(plot, &QCustomPlot::plottableDoubleClick, probe, &ChannelAxisRect::onAddPointMarkerReceived,
                         Qt::UniqueConnection);
        QObject::connect(plot, &QCustomPlot::itemDoubleClick, probe, &ChannelAxisRect::onRemoveTimestampReceived,
                         Qt::UniqueConnection);
        grid->insertRow(electrode - 1);
        grid->addElement(electrode - 1, 0, probe);
        plot->addAxisRect(QSharedPointer<ChannelAxisRect>(probe));
    }
    grid->simplify();
    plot->replot();
}

// Arranges an Intan plot as its channel widget does for the given (0-based) electrodes.
inline void arrangeIntanPlot(IntanChannelPlot* plot, const QList<int>& electrodes)
{
    QCPLayoutGrid* grid = plot->plotLayout();
    for (int p = 0; p < electrodes.size(); ++p) {
        auto* rect = new IntanAxisRect(plot, true);
        rect->setAxisLabel(QStringLiteral("E%1").arg(electrodes.at(p) + 1));
        if (p == electrodes.size() - 1)
            rect->showTimeAxis();
        if (p == 0) {
            plot->setMainAxisRect(QSharedPointer<ChannelAxisRect>(rect));
            continue;
        }
        QObject::connect(plot, &QCustomPlot::plottableDoubleClick, rect, &ChannelAxisRect::onAddPointMarkerReceived,
                         Qt::UniqueConnection);
        QObject::connect(plot, &QCustomPlot::itemDoubleClick, rect, &ChannelAxisRect::onRemoveTimestampReceived,
                         Qt::UniqueConnection);
        grid->insertRow(p);
        grid->addElement(p, 0, rect);
        plot->addAxisRect(QSharedPointer<ChannelAxisRect>(rect));
        grid->simplify();
    }
    plot->replot();
}
