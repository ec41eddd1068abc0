#include "pluginframework/AbstractAnalysisPlugin.h"

#include "common/CommonResources.h"
#include "pluginframework/PluginFramework.h"
#include "platform/qtawesome/QtAwesome.h"

#include <QColor>
#include <QDebug>
#include <QMetaObject>
#include <QProgressDialog>
#include <QThread>
#include "common/LogCategories.h"
#include "common/HandOver.h"

AbstractAnalysisPlugin::AbstractAnalysisPlugin(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
    // The library's own copy of common registers its resources only when asked.
    initCommonResources();
    installPluginIconFont(this);
}

AbstractAnalysisPlugin::~AbstractAnalysisPlugin()
{
    delete mProgressDialog;
    mProgressDialog = nullptr;
    if (mThread) {
        // A job in progress is asked to stop first; quitting alone would wait for its end.
        if (mProcessor) {
            bool busy = false;
            QMetaObject::invokeMethod(mProcessor, "isBusy", Qt::DirectConnection, Q_RETURN_ARG(bool, busy));
            if (busy)
                QMetaObject::invokeMethod(mProcessor, "cancel", Qt::DirectConnection);
        }
        mThread->quit();
        mThread->wait();
        handOver::joined(mThread);
    }
    // The icon object is this plug-in's child: the library must not hand it out any more.
    if (HasAccessToQtAwesome::getQtAwesome() && HasAccessToQtAwesome::getQtAwesome()->parent() == this)
        HasAccessToQtAwesome::setQtAwesome(nullptr);
}

void AbstractAnalysisPlugin::setProcessor(QObject* processor)
{
    if (mIsProcessorSet || !processor)
        return;
    mProcessor = processor;
    connect(processor, SIGNAL(reportProgress(QString, int)), this, SLOT(handleProgress(QString, int)));
    mThread = new QThread(this);
    handOver::finishedWith(mThread);
    handOver::moveToThread(processor, mThread);
    connect(mThread, SIGNAL(finished()), processor, SLOT(deleteLater()));
    mThread->start(QThread::TimeCriticalPriority);
    mIsProcessorSet = true;
}

void AbstractAnalysisPlugin::handleProgress(QString msg, int progress)
{
    if (!mProgressDialog) {
        mProgressDialog = new QProgressDialog(msg, pluginTexts::cancelText, 0, 100);
        mProgressDialog->setWindowTitle(pluginTexts::progressTitle);
        mProgressDialog->setAutoClose(true);
        // By name: a subclass that declares its own cancelProcess() slot gets the cancel.
        connect(mProgressDialog, SIGNAL(canceled()), this, SLOT(cancelProcess()));
        mProgressDialog->show();
    }
    mProgressDialog->setLabelText(msg);
    if (progress == -1) {
        mProgressDialog->setRange(0, 0);
    } else {
        if (mProgressDialog->maximum() != 100)
            mProgressDialog->setRange(0, 100);
        mProgressDialog->setValue(progress);
    }
}

void AbstractAnalysisPlugin::cancelProcess()
{
    qCDebug(lcPluginFramework) << Q_FUNC_INFO;
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "cancel", Qt::DirectConnection);
}
