#include "plugins/Linemold/Linemold.h"

#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"

#include <QToolButton>
#include <QVariantMap>

namespace {
constexpr int kAlignJustifyGlyph = 0xF039;
}

Linemold::Linemold(QObject* parent) : ButtonFactory(parent) {}

Linemold::~Linemold() = default;

QList<QToolButton*> Linemold::buttons()
{
    QIcon icon;
    if (QtAwesome* awesome = getQtAwesome())
        icon = awesome->icon(kAlignJustifyGlyph, QVariantMap());
    QToolButton* button = createButton(convertButtonText, icon, this);
    button->setStyleSheet(buttonStyleSheet);
    return {button};
}

QSharedPointer<Operation> Linemold::createOperation(QString name)
{
    if (name == convertButtonText)
        return QSharedPointer<Operation>(new ConvertTracesOperation);
    return {};
}
