#include "app/RepaintPump.h"

namespace brevane
{

void provideVerticalBlank() {} // the X server asks for every paint itself

} // namespace brevane
