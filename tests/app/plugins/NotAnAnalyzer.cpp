#include "tests/app/plugins/NotAnAnalyzer.h"
