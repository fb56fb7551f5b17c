// Built only by the test core_rejects_gui_includes, against the GUI-free core alone: the core's
// framework target carries no windowed module, so this must not compile.
#include <juce_gui_basics/juce_gui_basics.h>
