// zentrel-wcu. Its command line is the system's own: the arguments after the program name,
// joined by single blanks, are the command line InitInstance sees ("-S" starts in the tray).
#include <cstdio>
#include <string>

#include "app/App.h"
#include "res/BuiltinResources.h"

int main(int argc, char** argv) {
    std::string error;
    if (!zentrel::res::installBuiltinResources(&error)) {
        std::fprintf(stderr, "zentrel-wcu: the built-in resources do not read: %s\n", error.c_str());
        return 1;
    }
    return AfxWinMain(theApp, argc, argv);
}
