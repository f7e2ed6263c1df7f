/*
 * Hands over to BrimlowMain, whose return value becomes the exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return brimlow::BrimlowMain(argc, argv); }
