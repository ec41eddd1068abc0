// A shared library that is no Qt plug-in: hosts pass it over.
extern "C" int orvexNotAPluginAnswer()
{
    return 42;
}
