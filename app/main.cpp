/*
 * Hands the command line to StartUp::run and returns its result.
 */
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    return StartUp::run(argc, argv);
}
