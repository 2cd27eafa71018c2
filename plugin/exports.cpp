// The module's two exports.
#define MICBLENDER_EXPORT extern "C" __attribute__((visibility("default")))

MICBLENDER_EXPORT int getapiversion()
{
    return 20;
}

MICBLENDER_EXPORT void *init(void *)
{
    return nullptr;
}
