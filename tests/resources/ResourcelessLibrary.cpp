// A library with no resources at all: the programs and the host's libraries all carry some.
#include "ResourcelessLibrary.hpp"

int ResourcelessLibraryMarker() {
    return 1;
}
