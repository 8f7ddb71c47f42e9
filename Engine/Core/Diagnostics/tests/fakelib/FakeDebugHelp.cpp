// A stand-in debug help library for the binding's tests: it exports some of the entry names
// (not "SymGetLineFromAddr" nor "StackWalk") so the binding must fill only what it finds.
extern "C"
{
    __attribute__((visibility("default"))) int SymInitialize()
    {
        return 1;
    }
    __attribute__((visibility("default"))) int SymCleanup()
    {
        return 2;
    }
    __attribute__((visibility("default"))) int SymSetOptions()
    {
        return 3;
    }
    __attribute__((visibility("default"))) int SymFunctionTableAccess()
    {
        return 5;
    }
    __attribute__((visibility("default"))) int SymGetModuleBase()
    {
        return 6;
    }
    __attribute__((visibility("default"))) int SymGetSymFromAddr()
    {
        return 7;
    }
    __attribute__((visibility("default"))) int UnDecorateSymbolName()
    {
        return 9;
    }
    __attribute__((visibility("default"))) int SymLoadModule()
    {
        return 10;
    }
}
