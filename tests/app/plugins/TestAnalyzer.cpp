#include "tests/app/plugins/TestAnalyzer.h"
