// A panel that reaches up into the screen: the back arrow the check must name.
#include "screen/window.h"
