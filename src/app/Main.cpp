/*
 * Generates the program's entry point, which creates and runs the application object.
 */
#include "app/BrevaneApplication.h"

START_JUCE_APPLICATION (brevane::BrevaneApplication)
