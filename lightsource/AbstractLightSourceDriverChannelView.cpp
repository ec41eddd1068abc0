/*
 * Registers the light-source meta types as a dock is built, before its signals can carry settings.
 */
#include "lightsource/AbstractLightSourceDriverChannelView.h"

AbstractLightSourceDriverChannelView::AbstractLightSourceDriverChannelView(QWidget* parent) : QDockWidget(parent)
{
    nsLightSources::registerLightSourceMetaTypes();
}

AbstractLightSourceDriverChannelView::~AbstractLightSourceDriverChannelView() = default;
