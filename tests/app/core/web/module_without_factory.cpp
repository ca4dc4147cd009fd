// A loadable library that is not the web engine module: it has no factory.
extern "C" int quorvelSomethingElse() { return 1; }
