/*
 * Runs the Qt tests, returning the runner's result as exit code.
 */
#include "tests/platform/gui/QtTestSupport.h"

int main(int argc, char** argv) { return brimlow::testing::RunQtTests(argc, argv); }
