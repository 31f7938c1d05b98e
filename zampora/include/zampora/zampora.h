#pragma once

// Everything a host needs: the configuration, its value types and the headless compositor.
#include <zampora/color.h>
#include <zampora/config.h>
#include <zampora/config_json.h>
#include <zampora/fonts.h>
#include <zampora/headless_compositor.h>
#include <zampora/image.h>
#include <zampora/nav_bar.h>
#include <zampora/style.h>
#include <zampora/url.h>
