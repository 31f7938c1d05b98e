// mirtal -f profile.mobileprovision [-o type|appid|group|key.path] | mirtal --version
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mirtal.h"

namespace {

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Decoding needs neither the configuration file, nor the tables of cipher
  // and digest names, nor error texts (no OpenSSL error is ever shown);
  // skipping them saves start-up time on every run.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                      nullptr);

  // Asked alone; every other command line keeps its settings reading.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("mirtal " BRENNIX_VERSION);
    return 0;
  }

  std::string out;
  int status = mirtal::run(argc, argv, out);
  if (!writeAll(STDOUT_FILENO, out)) {
    int error = errno;
    std::fprintf(stderr, "%s: could not write the answer to standard output: %s\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "mirtal", std::strerror(error));
    return 1;
  }
  return status;
}
