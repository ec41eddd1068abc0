#include "app/FileCheckHandBacks.h"
#include "datafile/DataFileCheck.h"

#include <cstdio>

// The file checker the program starts before it opens a configuration or analysis file
// (DataFileCheck.h). The program answers the same option itself; this executable does only
// that, with the instruments' configuration readings, so a check starts in milliseconds
// instead of loading every library of the program.
int main(int argc, char** argv)
{
    int exitCode = 0;
    registerFileCheckHandBacks();
    if (dataFileCheck::handleCheckOption(argc, argv, &exitCode))
        return exitCode;
    std::fprintf(stderr, "usage: %s %s <file>\n", argc > 0 ? argv[0] : "OrvexFileCheck", dataFileCheck::checkOption);
    return 2;
}
