// The wrapper's and the client's inner steps that the tests check on their own.
// Not installed: hosts see only the public headers.
#pragma once

#include <fbrest/database.h>
#include <fbrest/value.h>
#include <string>
#include <vector>

#include "../client/src/testing.h"

namespace owfirebase::detail {

// {"uid":…,"email":…,"name":…} without white space, as getCurrentUser gives it.
std::string currentUserText(const std::string& uid, const std::string& email,
                            const std::string& name);
// The record dictionaries of a read, in the snapshot's order.
std::vector<fbrest::Value> recordsFromSnapshot(const fbrest::DataSnapshot& snapshot);
// Whether the start-up settings switch crash collection on.
bool crashCollectionEnabled(const fbrest::Value& settings);

}  // namespace owfirebase::detail
