/*
 * Exports the library's version number and version string with C linkage.
 */
#include "owfirebase/OWFirebase.h"

extern "C" {
const double OWFirebaseVersionNumber = 1.0;
const unsigned char OWFirebaseVersionString[] = "@(#)PROGRAM:OWFirebase  PROJECT:OWFirebase-1\n";
}
