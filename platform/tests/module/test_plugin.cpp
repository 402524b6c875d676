// A plug-in for the loader tests.
extern "C" __attribute__((visibility("default"))) int PluginAnswer()
{
    return 42;
}
