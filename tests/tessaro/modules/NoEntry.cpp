// A library in a driver module's place that hands out no driver table.
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
    return 1;
}
