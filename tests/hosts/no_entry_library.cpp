// A shared library that loads but lacks ProcessTagRequest, for the host's
// "no such entry" path.
extern "C" __attribute__((visibility("default"))) int NotTheTagEntry() { return 0; }
