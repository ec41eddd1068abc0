/*
 * Prepares this library's copy of the framework: it makes the argument types known to Qt's
 * meta-type system by name, and builds the icon font and hands it to the copy's shared access
 * point. The two functions are independent of each other. Registration has to come before the
 * first queued signal or call by name that carries one of these types, because Qt looks the type
 * up by its name to copy the arguments.
 */
#include "pluginframework/PluginFramework.h"

#include "common/HasAccessToQtAwesome.h"
#include "datafile/CvMatMetaType.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/Operation.h"
#include "pluginframework/OperationData.h"
#include "pluginframework/SpikeRecords.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QVector>

#include <mutex>

void registerPluginFrameworkMetaTypes()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait here, so none returns while a name is still
    // unknown.
    std::call_once(once, [] {
        qRegisterMetaType<operationData>("operationData");
        qRegisterMetaType<QList<Image>>("QList<Image>");
        qRegisterMetaType<QVector<Contour>>("QVector<Contour>");
        qRegisterMetaType<Contour>("Contour");
        qRegisterMetaType<QList<QPointF*>>("QList<QPointF*>");
        qRegisterMetaType<HeaderMap>("HeaderMap");
        qRegisterMetaType<DataSeries>("DataSeries");
        qRegisterMetaType<QVector<DataSeries>>("QVector<DataSeries>");
        qRegisterMetaType<DataSeries::DataMapPtr>("DataSeries::DataMapPtr");
        qRegisterMetaType<QSharedPointer<QCPGraphDataContainer>>("QSharedPointer<QCPGraphDataContainer>");
        qRegisterMetaType<SpikeResultsModel>("SpikeResultsModel");
        qRegisterMetaType<QList<SpikeResultsModel>>("QList<SpikeResultsModel>");
        qRegisterMetaType<QList<int>>("QList<int>");
        // The space between the closing brackets belongs to Qt's normalized spelling of the type.
        qRegisterMetaType<QVector<QVector<QPointF>>>("QVector<QVector<QPointF> >");
        qRegisterMetaType<cv::Mat>("cv::Mat");
        qRegisterMetaType<QSharedPointer<Operation>>("QSharedPointer<Operation>");
    });
}

void installPluginIconFont(QObject* owner)
{
    auto* awesome = new QtAwesome(owner);
    awesome->initFontAwesome();
    awesome->setDefaultOption(QStringLiteral("color"), QColor(78, 156, 207));
    awesome->setDefaultOption(QStringLiteral("color-disabled"), QColor(81, 96, 112));
    awesome->setDefaultOption(QStringLiteral("color-active"), QColor(204, 204, 204));
    awesome->setDefaultOption(QStringLiteral("color-selected"), QColor(204, 204, 204));
    // Handed over last, so whoever fetches the font finds its default colours set.
    HasAccessToQtAwesome::setQtAwesome(awesome);
}
