/*
 * Makes the compiled-in resource collection common available through Qt's resource system.
 */
#include "common/CommonResources.h"

#include <QtGlobal>

void initCommonResources()
{
    Q_INIT_RESOURCE(common);
}
