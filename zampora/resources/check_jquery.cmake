# Fails the build unless FILE is jQuery at exactly VERSION.
file(READ ${FILE} head LIMIT 200)
if(NOT head MATCHES "jQuery v${VERSION} ")
  message(FATAL_ERROR "${FILE} is not jQuery ${VERSION}: ${head}")
endif()
