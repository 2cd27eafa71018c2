// The module's mix settings, at their defaults from load on.
#include "plugin/face/settings.h"

static_assert(sizeof(std::atomic<float>) == 4 && std::atomic<float>::is_always_lock_free,
              "a setting is one 32-bit float");
static_assert(sizeof(std::atomic<bool>) == 1, "the debug flag is one byte");

mixsettings settings;
