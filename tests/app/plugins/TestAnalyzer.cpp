#include "TestAnalyzer.h"
