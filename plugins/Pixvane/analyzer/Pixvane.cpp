#include "plugins/Pixvane/analyzer/Pixvane.h"

#include <QColor>

#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"

Pixvane::Pixvane(QObject* parent) : QObject(parent)
{
}

Pixvane::~Pixvane()
{
    // The controller cancels the operation queue's run and every worker job, and joins the
    // operation and image threads, before the plug-in's code can be unloaded.
    delete mController.data();
}

void Pixvane::ensureController()
{
    if (!mController)
        mController = new ImageAnalyzerController;
}

void Pixvane::initialize()
{
    ensureController();
    installPluginIconFont(this);
}

QWidget* Pixvane::createWidget(QWidget* parent)
{
    ensureController();
    return mController->createWidget(parent);
}

void Pixvane::close()
{
    if (!mController)
        return;
    mController->clearAllRoi();
    mController->clearAllImages();
}

void Pixvane::onThemeChanged(bool isLite)
{
    if (mController)
        mController->onThemeChanged(isLite);
}

ImageAnalyzerController* Pixvane::controller() const
{
    return mController;
}
