#pragma once
#include <zampora/config.h>
