#include "common/HasAccessToQtAwesome.h"

QtAwesome* HasAccessToQtAwesome::sQtAwesome = nullptr;

void HasAccessToQtAwesome::setQtAwesome(QtAwesome* awesome)
{
    sQtAwesome = awesome;
}

QtAwesome* HasAccessToQtAwesome::getQtAwesome()
{
    return sQtAwesome;
}
