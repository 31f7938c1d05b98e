// Seams of the client for its tests. Not installed.
#pragma once

namespace fbrest {
class Auth;
namespace detail {
struct AuthTesting {
  // Replaces the cached ID token by an unusable one that has expired.
  static void expireIdToken(Auth& auth);
};
}  // namespace detail
}  // namespace fbrest
