/*
 * Entry point that hands the process arguments to horvant::run, which never returns.
 */
#include "app/run.h"

int main(int argc, char** argv) { horvant::run(argc, argv); }
