// OWFirebase: accounts, records, start-up and analytics over Firebase's services.
#pragma once

#include "owfirebase/OWFirebaseDatabase.h"
#include "owfirebase/OWFirebaseInit.h"
#include "owfirebase/OWFirebaseListener.h"

extern "C" {
// 1.0
extern const double OWFirebaseVersionNumber;
// "@(#)PROGRAM:OWFirebase  PROJECT:OWFirebase-1\n"
extern const unsigned char OWFirebaseVersionString[];
}
