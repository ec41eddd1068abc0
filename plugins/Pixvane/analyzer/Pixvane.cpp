#include "plugins/Pixvane/analyzer/Pixvane.h"

#include <QColor>

#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"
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
    auto* awesome = new QtAwesome(this);
    awesome->initFontAwesome();
    awesome->setDefaultOption(QStringLiteral("color"), QColor(78, 156, 207));
    awesome->setDefaultOption(QStringLiteral("color-disabled"), QColor(81, 96, 112));
    awesome->setDefaultOption(QStringLiteral("color-active"), QColor(204, 204, 204));
    awesome->setDefaultOption(QStringLiteral("color-selected"), QColor(204, 204, 204));
    HasAccessToQtAwesome::setQtAwesome(awesome);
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
