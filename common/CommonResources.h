#pragma once

// Registers the resources of the common library (style sheet, images). Static libraries
// do not register their resources by themselves; every executable calls this once.
void initCommonResources();
