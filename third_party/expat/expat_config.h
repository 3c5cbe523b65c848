/* The configuration expat's own build would generate (expat_config.h.cmake)
   for the two targets this build compiles it for: glibc Linux and MinGW-w64
   Windows, both little-endian. Written for this build, not part of expat. */
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1

#define BYTEORDER 1234

#define HAVE_FCNTL_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_MEMORY_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_UNISTD_H 1
#define STDC_HEADERS 1

#if ! defined(_WIN32)
/* glibc 2.25 and later; Windows takes its entropy from rand_s. */
#  define HAVE_GETRANDOM 1
#  define XML_DEV_URANDOM 1
#endif

#define PACKAGE "expat"
#define PACKAGE_NAME "expat"
#define PACKAGE_VERSION "2.5.0"

/* The options of expat's own default build. */
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1

#endif /* ndef EXPAT_CONFIG_H */
