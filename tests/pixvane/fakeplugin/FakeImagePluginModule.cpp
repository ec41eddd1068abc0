#include "tests/pixvane/fakeplugin/FakeImagePluginModule.h"
