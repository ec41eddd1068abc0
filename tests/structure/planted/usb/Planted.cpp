// A transport source that reaches up into the shell: the layer check must refuse it.
#include "app/PlantedShell.h"
