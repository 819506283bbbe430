// Under the address sanitizer: the leak suppressions of lsan.supp for this test process (the launchers it
// starts get the file through LSAN_OPTIONS).

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libxcb.so\nleak:libfontconfig.so\nleak:libSDL2-2.0.so\nleak:libdbus-1.so\n"
           "leak:libGLX_mesa.so\nleak:libLLVM\n";
}
