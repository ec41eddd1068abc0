#include "plugins/Photonel/model/Optogenetics.h"

#include "plugins/Photonel/model/DiffusionModel.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/MonteCarloModel.h"

namespace Photonel {
namespace Model {

Optogenetics::Optogenetics()
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(QStringLiteral("General configurations"));
    setOptogeneticLowerBound(0.5);
    setOptogeneticUpperBound(500);
    m_kubelkaMunkModel = new KubelkaMunkModel;
    appendRow(m_kubelkaMunkModel);
    m_diffusionModel = new DiffusionModel;
    m_monteCarloModel = new MonteCarloModel;
    appendRow(static_cast<QStandardItem*>(m_monteCarloModel));
}

Optogenetics::~Optogenetics()
{
    // The two children go with the item; the diffusion model is not in the tree.
    delete m_diffusionModel;
}

int Optogenetics::type() const
{
    return OptogeneticsType;
}

} // namespace Model
} // namespace Photonel
