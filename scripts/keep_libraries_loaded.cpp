// Preloaded into the sanitizer pass's test runs: libraries that a program
// loads and unloads (SDL's X11, GL, D-Bus and audio back-ends) stay loaded,
// so that LeakSanitizer sees what they still hold and names them in a
// report, where lsan-suppressions.txt can match them.
extern "C" int dlclose(void*) { return 0; }
